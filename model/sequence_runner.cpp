/*
 * Keeps a list's timetable with one single-shot timer: fire() marks a step due and signals it, and
 * takeDue() hands it over and aims the timer at the next. The timer is aimed again only there, so
 * an untaken step halts the list. Steps are numbered on across rounds, and each time is reckoned
 * from the start, so delays do not add up.
 */
#include "model/sequence_runner.h"

#include <QDateTime>
#include <utility>

namespace zdroj {

SequenceRunner::SequenceRunner(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    // A coarse timer may fire 5 % early or late: a step must start within milliseconds of its plan.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SequenceRunner::fire);
}

void SequenceRunner::start(SequenceList list, QString starter) {
    // Each step's offset within a round: dwells of 250, 500 and 1000 ms give 0, 250 and 750, and a
    // round of 1750.
    before_.clear();
    roundDwell_ = std::chrono::milliseconds{0};
    for (const SequenceStep& step : list.steps) {
        before_.push_back(roundDwell_);
        roundDwell_ += step.dwell;
    }
    list_ = std::move(list);
    starter_ = std::move(starter);
    started_ = Clock::now();
    startedMs_ = QDateTime::currentMSecsSinceEpoch();
    sent_ = -1;
    next_ = 0;
    due_ = true;
    // Emitted last, since a slot may call takeDue() at once and needs the whole state set.
    emit stepDue();
}

void SequenceRunner::stop() {
    timer_.stop();
    due_ = false;
    list_.reset();
}

long long SequenceRunner::totalSteps() const {
    // Step numbers are never negative, so -1 never matches one and an endless list never reaches
    // its end.
    if (!list_ || !list_->count) return -1;
    return *list_->count * static_cast<long long>(list_->steps.size());
}

// With dwells of 250 and 500 ms, index 3 is one round of 750 plus 250, so 1000 ms. The list must
// hold a step, as its size divides here.
std::chrono::milliseconds SequenceRunner::offsetOf(long long index) const {
    const long long size = static_cast<long long>(before_.size());
    return roundDwell_ * (index / size) + before_[static_cast<std::size_t>(index % size)];
}

qint64 SequenceRunner::plannedMsOf(long long index) const {
    return startedMs_ + offsetOf(index).count();
}

std::optional<SequenceRunner::DueStep> SequenceRunner::takeDue() {
    // Taking clears the mark, so a second call before the next firing gets nothing.
    if (!list_ || !std::exchange(due_, false)) return std::nullopt;
    const long long index = next_;
    const long long size = static_cast<long long>(list_->steps.size());
    const auto step = static_cast<std::size_t>(index % size);
    sent_ = index;
    aimAt(index + 1);
    return DueStep{list_->steps[step].codes, step, index / size, started_ + offsetOf(index),
                   plannedMsOf(index)};
}

void SequenceRunner::aimAt(long long index) {
    next_ = index;
    // The end is told at its time: its end state is not held for it.
    const auto lead = index == totalSteps() ? std::chrono::milliseconds{0} : kLead;
    // Negative when the step is already late; the timer then gets 0 and fires as soon as the loop
    // runs.
    const auto left = started_ + offsetOf(index) - lead - Clock::now();
    // Rounded up: a precise timer fires no earlier than asked.
    timer_.start(
        std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds{0}));
}

void SequenceRunner::fire() {
    if (!list_) return;
    if (next_ == totalSteps()) {
        // The list stays set after this; stop() is what drops it.
        emit completed();
        return;
    }
    due_ = true;
    emit stepDue();
}

std::optional<SequenceProgress> SequenceRunner::progress() const {
    if (!list_) return std::nullopt;
    const long long size = static_cast<long long>(list_->steps.size());
    // Before the first step is taken sent_ is -1: step 0 is shown, and the next step's time is the
    // start itself.
    const long long shown = std::max(sent_, 0LL);
    const long long total = totalSteps();
    return SequenceProgress{static_cast<std::size_t>(shown % size),
                            shown / size,
                            list_->steps.size(),
                            list_->count,
                            startedMs_,
                            plannedMsOf(sent_ + 1),
                            total < 0 ? -1 : plannedMsOf(total),
                            starter_};
}

}  // namespace zdroj
