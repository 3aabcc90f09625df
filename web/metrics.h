#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/supply_link.h"

namespace zdroj::web {

// The list engine: whether a list runs, its step, the steps done and how late they started.
struct SequenceMetrics {
    bool running = false;
    std::optional<std::uint64_t> step;  // 1-based, while a list runs
    std::uint64_t stepsDone = 0;        // since the program started
    // The lateness histogram: each bound (µs) with the steps at or below it; +Inf is `count`.
    std::vector<std::pair<std::int64_t, std::uint64_t>> latenessAtOrBelow;
    std::int64_t latenessSumMicros = 0;
    std::uint64_t count = 0;
};

// Everything /metrics tells, as the program already knows it: reading it never waits on the
// supply, so a scrape costs no exchange and cannot be held up by one.
struct MetricsReading {
    bool supplyUp = false;  // the supply is held and answers; false once it was lost
    bool fuseTripped = false;
    std::uint64_t fuseTrips = 0;      // since the program started
    std::optional<Codes> reported;    // the last actual values the supply reported
    std::optional<Codes> programmed;  // the last setting confirmed, or the first report
    // The Unix time in ms of the last answered poll; nothing before the first.
    std::optional<std::int64_t> lastPollMs;
    // Setting exchanges ended since the start; nothing where they are not counted.
    std::optional<std::uint64_t> settingsConfirmed;
    std::optional<std::uint64_t> settingsFailed;
    std::string serial;  // the supply's USB serial, "" when it has none
    std::string version;
    // Settings the page refused for a wrong or missing token; nothing where no token is asked.
    std::optional<std::uint64_t> refusedTokens;
    // Pages following the state over the event stream now; nothing where no page is served.
    std::optional<std::uint64_t> openPages;
    // Who holds the owner's lock ("SCPI 127.0.0.1:40222"); nothing while nobody does.
    std::optional<std::string> lockOwner;
    bool watchdogArmed = false;
    std::uint64_t watchdogDelaySeconds = 0;
    bool watchdogTripped = false;  // latched until cleared
    std::uint64_t watchdogTrips = 0;
    // Nothing where no list engine is read.
    std::optional<SequenceMetrics> sequence;
};

// The media type of Prometheus' text exposition format, which metricsText writes.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// The reading in Prometheus' text exposition format: every family with its HELP and TYPE, label
// values escaped. A value not known yet (no values reported, no setting made) leaves its family
// without a sample rather than inventing one.
std::string metricsText(const MetricsReading& reading);

// A label value as the text format wants it between its quotes.
std::string escapedLabelValue(const std::string& value);

}  // namespace zdroj::web
