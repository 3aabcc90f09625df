/*
 * Turns one MetricsReading into the text a Prometheus scrape returns. metricsText appends the
 * families to a single string in a fixed order: the supply, the page, the access guards, the list
 * engine and last the identity. A family's header lines go in before its samples, so each family()
 * call must directly precede the samples it describes. Numbers are made from integers or codes
 * without passing through a double here, which keeps their decimals exact. No state is kept
 * between calls.
 */
#include "web/metrics.h"

#include "link/protocol.h"

namespace zdroj::web {

namespace {

// Writes the HELP line and then the TYPE line. `help` goes in unescaped, so it must hold no line
// break or backslash.
void family(std::string& text, const char* name, const char* type, const char* help) {
    text += "# HELP ";
    text += name;
    text += ' ';
    text += help;
    text += "\n# TYPE ";
    text += name;
    text += ' ';
    text += type;
    text += '\n';
}

void sample(std::string& text, const char* name, const std::string& value) {
    text += name;
    text += ' ';
    text += value;
    text += '\n';
}

// Counters and the 1 or 0 of a yes-or-no gauge come through here and are written as whole numbers.
void sample(std::string& text, const char* name, std::uint64_t value) {
    sample(text, name, std::to_string(value));
}

// A code's exact decimal text: 12.3 rather than whatever a double prints for 12.3.
std::string volts(int code) { return protocol::codeText(code, protocol::kVoltage); }
std::string amperes(int code) { return protocol::codeText(code, protocol::kCurrent); }

// Unix milliseconds as seconds with their three decimals, exactly.
std::string seconds(std::int64_t ms) {
    // The remainder loses its leading zeros, so it is padded back to three digits: 5045 ms leaves
    // 45, which becomes "045" and gives 5.045. Expects a time not below zero, as a negative
    // remainder would bring its own minus sign.
    std::string fraction = std::to_string(ms % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(ms / 1000) + '.' + fraction;
}

// Microseconds as seconds, exactly and without trailing zeros: 1000 as 0.001, 12345 as 0.012345.
std::string secondsOfMicros(std::int64_t micros) {
    // Padding to six digits must come before the zeros are stripped, or the digits would shift:
    // 1000 gives "001000", then "001". For 2000000 nothing is left of the fraction, so the point
    // goes too and the result is "2". Expects a value not below zero.
    std::string fraction = std::to_string(micros % 1000000);
    fraction.insert(0, 6 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::to_string(micros / 1000000) + (fraction.empty() ? "" : '.' + fraction);
}

}  // namespace

// Escapes the backslash, the quote and the line feed; other bytes pass unchanged, so UTF-8 text
// survives. One pass over the input means an added backslash is never escaped again.
std::string escapedLabelValue(const std::string& value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

namespace {

// The owner's lock and the watchdog.
void accessFamilies(std::string& text, const MetricsReading& reading) {
    family(text, "zdroj_lock_held", "gauge",
           "Whether a client holds the owner's lock (the others' settings are refused).");
    sample(text, "zdroj_lock_held", reading.lockOwner ? 1 : 0);
    // The owner is carried by the label and the value is a constant 1. Once the lock is released
    // the sample disappears, while zdroj_lock_held stays and reads 0.
    family(text, "zdroj_lock_owner_info", "gauge", "Who holds the owner's lock, while one does.");
    if (reading.lockOwner)
        text +=
            "zdroj_lock_owner_info{owner=\"" + escapedLabelValue(*reading.lockOwner) + "\"} 1\n";
    family(text, "zdroj_watchdog_armed", "gauge",
           "Whether the watchdog is armed (SCPI silence switches the supply off).");
    sample(text, "zdroj_watchdog_armed", reading.watchdogArmed ? 1 : 0);
    // Written whether or not the watchdog is armed; zdroj_watchdog_armed tells if the delay is in
    // force.
    family(text, "zdroj_watchdog_delay_seconds", "gauge",
           "The SCPI silence after which the armed watchdog trips.");
    sample(text, "zdroj_watchdog_delay_seconds", reading.watchdogDelaySeconds);
    family(text, "zdroj_watchdog_tripped", "gauge",
           "Whether the watchdog has tripped and holds the supply off until cleared.");
    sample(text, "zdroj_watchdog_tripped", reading.watchdogTripped ? 1 : 0);
    family(text, "zdroj_watchdog_trips_total", "counter",
           "Watchdog trips since the program started.");
    sample(text, "zdroj_watchdog_trips_total", reading.watchdogTrips);
}

// The list engine.
void sequenceFamilies(std::string& text, const SequenceMetrics& sequence) {
    family(text, "zdroj_sequence_running", "gauge", "Whether a list of steps runs now.");
    sample(text, "zdroj_sequence_running", sequence.running ? 1 : 0);
    family(text, "zdroj_sequence_step", "gauge", "The step of the list running (1 is the first).");
    // Steps count from 1, so with no list running the sample is left out instead of a number that
    // names no step.
    if (sequence.step) sample(text, "zdroj_sequence_step", *sequence.step);
    family(text, "zdroj_sequence_steps_total", "counter",
           "Steps of lists started since the program started.");
    sample(text, "zdroj_sequence_steps_total", sequence.stepsDone);
    family(text, "zdroj_sequence_step_lateness_seconds", "histogram",
           "How late each step's setting started after its planned time.");
    // The counts are cumulative already, as a Prometheus histogram needs, so they are written
    // without adding up. Bounds of 1000 and 5000 µs with 3 and 7 steps give le="0.001" 3 and
    // le="0.005" 7: the 7 includes the 3. The buckets keep the vector's order, which should be
    // ascending.
    for (const auto& [boundMicros, steps] : sequence.latenessAtOrBelow)
        text += "zdroj_sequence_step_lateness_seconds_bucket{le=\"" + secondsOfMicros(boundMicros) +
                "\"} " + std::to_string(steps) + '\n';
    // This bucket and the _count sample below must be equal in the format, so both are taken from
    // `count`.
    text += "zdroj_sequence_step_lateness_seconds_bucket{le=\"+Inf\"} " +
            std::to_string(sequence.count) + '\n';
    sample(text, "zdroj_sequence_step_lateness_seconds_sum",
           secondsOfMicros(sequence.latenessSumMicros));
    sample(text, "zdroj_sequence_step_lateness_seconds_count", sequence.count);
}

}  // namespace

std::string metricsText(const MetricsReading& reading) {
    std::string text;
    // Only a starting capacity that spares reallocations; a longer text still grows past it.
    text.reserve(2048);
    family(text, "zdroj_up", "gauge", "Whether the program holds the supply (0 while it is lost).");
    sample(text, "zdroj_up", reading.supplyUp ? 1 : 0);
    family(text, "zdroj_last_poll_timestamp_seconds", "gauge",
           "Unix time of the supply's last answered status poll (none before the first).");
    // Until a poll is answered the sample is missing; a 0 would read as a poll in 1970.
    if (reading.lastPollMs)
        sample(text, "zdroj_last_poll_timestamp_seconds", seconds(*reading.lastPollMs));
    family(text, "zdroj_fuse_tripped", "gauge",
           "Whether the supply's current fuse was tripped at the last poll.");
    sample(text, "zdroj_fuse_tripped", reading.fuseTripped ? 1 : 0);
    family(text, "zdroj_fuse_trips_total", "counter", "Fuse trips seen since the program started.");
    sample(text, "zdroj_fuse_trips_total", reading.fuseTrips);
    family(text, "zdroj_reported_voltage_volts", "gauge",
           "The output voltage the supply last reported (0 while the fuse is tripped).");
    if (reading.reported)
        sample(text, "zdroj_reported_voltage_volts", volts(reading.reported->voltageCode));
    family(text, "zdroj_voltage_setpoint_volts", "gauge",
           "The voltage last set (before any setting, the first the supply reported).");
    if (reading.programmed)
        sample(text, "zdroj_voltage_setpoint_volts", volts(reading.programmed->voltageCode));
    family(text, "zdroj_current_limit_amperes", "gauge",
           "The current fuse last set (before any setting, the first the supply reported).");
    if (reading.programmed)
        sample(text, "zdroj_current_limit_amperes", amperes(reading.programmed->currentCode));
    family(text, "zdroj_settings_total", "counter",
           "Setting exchanges ended since the program started, confirmed or failed.");
    // The total is a sum, so it needs both counts: 12 confirmed and 3 failed give 15. The failures
    // alone are written below, already included in this total.
    if (reading.settingsConfirmed && reading.settingsFailed)
        sample(text, "zdroj_settings_total", *reading.settingsConfirmed + *reading.settingsFailed);
    family(text, "zdroj_setting_failures_total", "counter",
           "Setting exchanges the supply did not echo rightly since the program started.");
    if (reading.settingsFailed)
        sample(text, "zdroj_setting_failures_total", *reading.settingsFailed);
    // Here the HELP and TYPE lines are skipped too when the count is absent, unlike the families
    // above, which keep their header without a sample. The page count below does the same.
    if (reading.refusedTokens) {
        family(text, "zdroj_http_token_refusals_total", "counter",
               "Settings from the web page refused for a wrong or missing token.");
        sample(text, "zdroj_http_token_refusals_total", *reading.refusedTokens);
    }
    if (reading.openPages) {
        family(text, "zdroj_http_pages", "gauge",
               "Web pages following the supply's state over the event stream now.");
        sample(text, "zdroj_http_pages", *reading.openPages);
    }
    accessFamilies(text, reading);
    if (reading.sequence) sequenceFamilies(text, *reading.sequence);
    family(text, "zdroj_info", "gauge", "The supply's USB serial and the program's version.");
    // An info metric: the labels carry the facts and the value stays 1. A supply without a serial
    // still gets the label, as serial="".
    text += "zdroj_info{serial=\"" + escapedLabelValue(reading.serial) + "\",version=\"" +
            escapedLabelValue(reading.version) + "\"} 1\n";
    return text;
}

}  // namespace zdroj::web
