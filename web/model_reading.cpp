/*
 * Copies the model's and the page's present state into a MetricsReading, the plain snapshot that
 * metricsText prints. The longer overload starts from the model's reading and adds what the page
 * and the caller know. Both only read through const references, and the result holds its own
 * values.
 */
#include "web/model_reading.h"

#include "web/web_front_end.h"

namespace zdroj::web {

MetricsReading readingOf(const SupplyModel& model) {
    MetricsReading reading;
    // Up needs both: a model that is open but has lost its supply counts as down.
    reading.supplyUp = model.isOpen() && !model.supplyLost();
    reading.fuseTripped = model.fuseTripped();
    reading.fuseTrips = std::uint64_t(model.fuseTrips());
    reading.reported = model.reported();
    reading.programmed = model.programmed();
    reading.settingsConfirmed = std::uint64_t(model.settingsConfirmed());
    reading.settingsFailed = std::uint64_t(model.settingsFailed());
    reading.serial = model.serialNumber();
    if (const std::optional<QString> owner = model.lockOwner())
        reading.lockOwner = owner->toStdString();
    reading.watchdogArmed = model.watchdogArmed();
    // The cast drops any part of a second: 2500 ms would be told as 2.
    reading.watchdogDelaySeconds = std::uint64_t(
        std::chrono::duration_cast<std::chrono::seconds>(model.watchdogDelay()).count());
    reading.watchdogTripped = model.watchdogTripped();
    reading.watchdogTrips = std::uint64_t(model.watchdogTrips());
    // Creates the sequence part inside `reading` and fills it by reference. It is present even
    // when no list runs, so the list families appear with their counts.
    SequenceMetrics& sequence = reading.sequence.emplace();
    sequence.running = model.sequenceRunning();
    // Progress counts steps from 0 and the metric from 1, so the first step is told as 1. No
    // progress leaves `step` empty.
    if (const std::optional<SequenceProgress> progress = model.sequenceProgress())
        sequence.step = std::uint64_t(progress->step + 1);
    sequence.stepsDone = std::uint64_t(model.sequenceStepsDone());
    const StepLateness& lateness = model.sequenceLateness();
    // Pairs each bound with its count by the same index, keeping the order of kBoundsMicros for
    // the histogram's buckets.
    for (std::size_t i = 0; i < StepLateness::kBoundsMicros.size(); ++i)
        sequence.latenessAtOrBelow.emplace_back(StepLateness::kBoundsMicros[i],
                                                lateness.atOrBelow(i));
    sequence.latenessSumMicros = lateness.sumMicros();
    sequence.count = lateness.count();
    return reading;
}

MetricsReading readingOf(const SupplyModel& model, const WebFrontEnd& page,
                         const std::string& version) {
    MetricsReading reading = readingOf(model);
    reading.lastPollMs = page.lastPollMs();
    reading.version = version;
    // Set even at zero, so with a page the refusal and page families are written from the first
    // scrape.
    reading.refusedTokens = std::uint64_t(page.refusedSettings());
    reading.openPages = std::uint64_t(page.pageCount());
    return reading;
}

}  // namespace zdroj::web
