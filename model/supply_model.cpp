#include "model/supply_model.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "link/exchange_thread.h"

namespace zdroj {

SupplyModel::SupplyModel(std::unique_ptr<SupplyLink> link, Exchanges exchanges, QObject* parent)
    : QObject(parent), link_(std::move(link)), exchanges_(exchanges) {
    Casovac.setParent(this);
    Casovac.setObjectName(QStringLiteral("Casovac"));
    Casovac.setInterval(protocol::kPollInterval);
    connect(&Casovac, &QTimer::timeout, this, [this] {
        pollDue_ = true;
        serveNext();
    });
    connect(&access_, &AccessGuard::changed, this, &SupplyModel::accessChanged);
    connect(&access_, &AccessGuard::watchdogTripped, this, &SupplyModel::switchOffForWatchdog);
    lookAgain_.setParent(this);
    lookAgain_.setInterval(protocol::kLookAgainEvery);
    connect(&lookAgain_, &QTimer::timeout, this, &SupplyModel::lookForSupply);
    connect(&sequence_, &SequenceRunner::stepDue, this, &SupplyModel::serveNext);
    connect(&sequence_, &SequenceRunner::completed, this,
            [this] { endSequence(SequenceOutcome::Completed, true); });
}

SupplyModel::~SupplyModel() { close(); }

void SupplyModel::open(const std::function<void()>& whileWaiting) {
    link_->OpenSupply(whileWaiting);
    open_ = true;
    learnDevices(link_->devicesFound());
    noteLoss(link_->loss());
    // From here on the link is the thread's until the close.
    if (exchanges_ == Exchanges::OnLinkThread) thread_ = std::make_unique<ExchangeThread>();
}

void SupplyModel::learnDevices(std::vector<FoundDevice> found) {
    devicesFound_ = std::move(found);
    for (const FoundDevice& device : devicesFound_)
        if (device.access == DeviceAccess::Opened) serialNumber_ = device.serial.value_or("");
}

void SupplyModel::start(std::chrono::milliseconds interval) {
    if (!isOpen()) return;
    polling_ = true;  // also for a supply that returns
    pollInterval_ = interval;
    Casovac.setInterval(interval);
    if (!supplyLost()) Casovac.start();
}

void SupplyModel::close() {
    if (closed_) return;
    // A list that runs (or whose end state waits) ends here: its end state goes out before the
    // bridge closes, once the exchange under way is done.
    std::optional<SequenceOutcome> ended = std::exchange(endingWith_, std::nullopt);
    bool sendOff = std::exchange(endStateDue_, false);
    if (sequence_.running()) {
        ended = SequenceOutcome::Closed;
        sendOff = sequence_.list()->end == SequenceEnd::Off;
        sequence_.stop();
    }
    closed_ = true;
    closing_ = true;
    Casovac.stop();
    lookAgain_.stop();
    turns_.clear();
    pollRequests_.clear();
    if (thread_) thread_->stop();
    heldPoll_.clear();
    if (open_ && sendOff && !supplyLost() && link_->isOpen()) link_->SendSetting(0, 0);
    if (open_) link_->CloseSupply();
    if (ended) emit sequenceEnded(*ended);
}

Refusal SupplyModel::refusalFor(Source source) const {
    const Refusal refusal = access_.refusalFor(source);
    if (refusal == Refusal::None && sequence_.running()) return Refusal::SequenceRunning;
    return refusal;
}

Refusal SupplyModel::startSequence(Source source, SequenceList list, QString starter) {
    if (const Refusal refusal = refusalFor(source); refusal != Refusal::None) return refusal;
    if (!isOpen() || supplyLost()) return Refusal::SupplyLost;
    if (checkSequence(list) != SequenceProblem::None) return Refusal::BadSequence;
    // The end state of a list just stopped is not worth sending before the first step.
    if (endStateDue_) {
        endStateDue_ = false;
        tellSequenceEnded(*std::exchange(endingWith_, std::nullopt));
    }
    sequence_.start(std::move(list), std::move(starter));
    scheduleServe();
    return Refusal::None;
}

bool SupplyModel::abortSequence(Source source) {
    if (!sequence_.running() || access_.refusalFor(source) != Refusal::None) return false;
    endSequence(SequenceOutcome::Aborted, true);
    return true;
}

void SupplyModel::endSequence(SequenceOutcome outcome, bool sendEndState) {
    if (!sequence_.running()) return;
    const bool off = sequence_.list()->end == SequenceEnd::Off;
    sequence_.stop();
    if (sendEndState && off && !supplyLost() && !closed_) {
        endingWith_ = outcome;
        endStateDue_ = true;
        scheduleServe();
        return;
    }
    tellSequenceEnded(outcome);
}

void SupplyModel::dropEndState() {
    if (!std::exchange(endStateDue_, false)) return;
    tellSequenceEnded(*std::exchange(endingWith_, std::nullopt));
}

void SupplyModel::tellSequenceEnded(SequenceOutcome outcome) {
    // From the event loop, never inside the call that ended it.
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            if (!closed_) emit sequenceEnded(outcome);
        },
        Qt::QueuedConnection);
}

void SupplyModel::noteStepStarted(SequenceRunner::DueStep step, qint64 lateMicros) {
    ++sequenceStepsDone_;
    lateness_.add(lateMicros);
    emit sequenceStepStarted(step.step, step.round, step.plannedMs, lateMicros);
}

void SupplyModel::requestSetting(Source source, Codes codes,
                                 std::function<void(SettingResult)> done) {
    if (closed_) return;
    auto turn = std::find_if(turns_.begin(), turns_.end(),
                             [source](const Turn& waiting) { return waiting.source == source; });
    // A source not in the round joins it at its end, behind every source waiting.
    if (turn == turns_.end()) turn = turns_.insert(turns_.end(), Turn{source, {}});
    turn->settings.push_back({codes, std::move(done), false, std::nullopt, false});
    scheduleServe();
}

void SupplyModel::dropSettings(Source source) {
    std::erase_if(turns_, [source](const Turn& waiting) { return waiting.source == source; });
}

bool SupplyModel::requestLock(Source source, QString owner) {
    return access_.requestLock(source, std::move(owner));
}

void SupplyModel::requestPoll(std::function<void(bool answered)> done) {
    if (closed_) return;
    pollRequests_.push_back(std::move(done));
    scheduleServe();
}

void SupplyModel::scheduleServe() {
    // Never inside the asker's call: `done` always comes from the event loop.
    if (std::exchange(serveScheduled_, true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            serveScheduled_ = false;
            serveNext();
        },
        Qt::QueuedConnection);
}

void SupplyModel::serveNext() {
    if (!open_ || closed_) return;
    // Also while the supply is looked for: nothing waits for a look.
    if (supplyLost()) {
        settleAfterLoss();
        return;
    }
    if (busy_) {
        // The wire is wanted (a tick, a setting, a poll asked for): a quiet poll's end is taken
        // now, which serves the next.
        if (pollOnWire_)
            if (const std::function<void()> told = heldPoll_.take()) told();
        return;
    }
    if (std::exchange(watchdogOffDue_, false)) {
        startSetting({Codes{0, 0}, {}, true, std::nullopt, false});
        return;
    }
    // A list's setting goes ahead of the polls and the turns: it is timed.
    if (std::exchange(endStateDue_, false)) {
        startSetting({Codes{0, 0}, {}, false, std::nullopt, true});
        return;
    }
    if (std::optional<SequenceRunner::DueStep> step = sequence_.takeDue()) {
        startSetting({step->codes, {}, false, step, false});
        return;
    }
    if (pollDue_ || !pollRequests_.empty()) {
        startPoll();
        return;
    }
    if (turns_.empty()) return;
    Turn turn = std::move(turns_.front());
    turns_.pop_front();
    Setting setting = std::move(turn.settings.front());
    turn.settings.pop_front();
    const bool refused = refusalFor(turn.source) != Refusal::None;
    if (!turn.settings.empty()) turns_.push_back(std::move(turn));
    if (!refused) {
        startSetting(std::move(setting));
        return;
    }
    refuse(std::move(setting));
    // One refusal a pass of the loop: a refused client that floods, its next line asking again
    // as each is refused, must not hold up the polls and the other clients.
    scheduleServe();
}

void SupplyModel::refuse(Setting setting) {
    if (setting.done) setting.done(SettingResult::Refused);
    if (!closed_) emit settingDone(setting.codes, SettingResult::Refused);
}

void SupplyModel::switchOffForWatchdog() {
    // The watchdog's 0 V / 0 A is the end state of a list it stops.
    dropEndState();
    endSequence(SequenceOutcome::WatchdogTripped, false);
    watchdogOffDue_ = true;
    watchdogOffTries_ = 0;
    std::deque<Turn> turns = std::exchange(turns_, {});
    for (Turn& turn : turns) {
        for (Setting& setting : turn.settings) {
            if (closed_) return;
            refuse(std::move(setting));
        }
    }
    scheduleServe();
}

void SupplyModel::startPoll() {
    busy_ = true;
    pollOnWire_ = true;
    pollDue_ = false;
    heldPoll_.clear();
    std::vector<std::function<void(bool)>> done = std::exchange(pollRequests_, {});
    // Only a poll nobody waits for may be held for the loop's next wake: not one asked for, nor
    // one that settings wait behind.
    const bool mayHold = thread_ && done.empty() && turns_.empty();
    SupplyLink* link = link_.get();
    runExchange([this, link, done, mayHold] {
        const std::optional<std::uint16_t> status = link->ReadLineStatus();
        const bool clear = status && !protocol::fuseTripped(*status);
        const bool wasClear = std::exchange(lastPollClear_, clear);
        const bool valuesOffered = status && protocol::valuesWaiting(*status) && !closing_;
        if (!valuesOffered) {
            // One tell back a poll: the lines and the poll's end together.
            const SupplyLoss loss = link->loss();
            auto told = [this, status, loss, done] {
                noteLines(status);
                notePollEnd(std::nullopt, loss, status.has_value(), done);
            };
            if (mayHold && clear && wasClear && loss == SupplyLoss::None && heldPoll_.hold(told))
                return;
            tell(std::move(told));
            return;
        }
        // The fuse is told before the values are read: the alarm must not wait for them.
        tell([this, status] { noteLines(status); });
        const std::optional<Codes> values = link->ReadActualValues();
        const SupplyLoss loss = link->loss();
        tell([this, values, loss, done] { notePollEnd(values, loss, true, done); });
    });
}

void SupplyModel::startSetting(Setting setting) {
    busy_ = true;
    SupplyLink* link = link_.get();
    // While the supply is polled, the lines read inside the setting's waits are told at once: a
    // trip in a flood of settings shows as soon as between polls.
    LineWatch watch{pollInterval_, {}};
    if (polling_)
        watch.seen = [this](std::optional<std::uint16_t> status) {
            tell([this, status] { noteLines(status); });
        };
    std::function<void()> writing;
    if (setting.step)
        // The step came due ahead of its plan: its first byte waits for the plan, and its
        // lateness is taken there.
        writing = [this, step = *setting.step] {
            // Again until the plan: a sleep may end short of it (mingw's rounds down to whole
            // milliseconds).
            while (SequenceRunner::Clock::now() < step.planned)
                std::this_thread::sleep_until(step.planned);
            const auto late = std::chrono::duration_cast<std::chrono::microseconds>(
                SequenceRunner::Clock::now() - step.planned);
            tell([this, step, late] { noteStepStarted(step, late.count()); });
        };
    runExchange([this, link, setting, watch, writing] {
        const bool confirmed =
            link->SendSetting(setting.codes.voltageCode, setting.codes.currentCode, watch, writing);
        const SupplyLoss loss = link->loss();
        tell([this, setting, confirmed, loss] { noteSettingEnd(setting, confirmed, loss); });
    });
}

void SupplyModel::runExchange(std::function<void()> exchange) {
    if (thread_) {
        thread_->post(std::move(exchange));
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, exchange] {
            if (!closed_) exchange();
        },
        Qt::QueuedConnection);
}

void SupplyModel::tell(std::function<void()> toldOnModel) {
    if (!thread_) {
        if (!closed_) toldOnModel();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, toldOnModel] {
            if (!closed_) toldOnModel();
        },
        Qt::QueuedConnection);
}

void SupplyModel::noteLines(std::optional<std::uint16_t> status) {
    if (!status) return;
    const bool tripped = protocol::fuseTripped(*status);
    if (std::exchange(fuseTripped_, tripped) != tripped) {
        if (tripped) ++fuseTrips_;
        if (tripped && sequence_.running() && sequence_.list()->onTrip == SequenceOnTrip::Stop)
            endSequence(SequenceOutcome::Tripped, true);
        emit fuseChanged(tripped);
    }
    emit polled(tripped);
}

void SupplyModel::notePollEnd(std::optional<Codes> values, SupplyLoss loss, bool answered,
                              std::vector<std::function<void(bool)>> done) {
    busy_ = false;
    pollOnWire_ = false;
    if (values) {
        const bool changed = std::exchange(reported_, values) != values;
        if (!programmed_) {
            programmed_ = values;
            emit programmedChanged(*values);
        }
        showReadouts(*values);
        if (changed) emit reportedChanged(*values);
    }
    noteLoss(loss);
    for (const auto& polled : done) {
        if (closed_) return;
        if (polled) polled(answered);
    }
    serveNext();
}

void SupplyModel::noteSettingEnd(Setting setting, bool confirmed, SupplyLoss loss) {
    busy_ = false;
    noteLoss(loss);
    const SettingResult result = confirmed      ? SettingResult::Confirmed
                                 : supplyLost() ? SettingResult::Lost
                                                : SettingResult::Failed;
    if (confirmed) {
        ++settingsConfirmed_;
        if (std::exchange(programmed_, setting.codes) != setting.codes)
            emit programmedChanged(setting.codes);
        showReadouts(setting.codes);
    } else {
        ++settingsFailed_;
        // The one safe state is worth another try or two, while the watchdog still holds it.
        constexpr int kWatchdogOffTries = 3;
        if (setting.watchdogOff && !supplyLost() && access_.tripped() &&
            ++watchdogOffTries_ < kWatchdogOffTries)
            watchdogOffDue_ = true;
    }
    if (setting.done) setting.done(result);
    if (closed_) return;
    emit settingDone(setting.codes, result);
    if (closed_) return;
    if (setting.sequenceEnd && endingWith_)
        tellSequenceEnded(*std::exchange(endingWith_, std::nullopt));
    serveNext();
}

void SupplyModel::settleAfterLoss() {
    std::deque<Turn> turns = std::exchange(turns_, {});
    std::vector<std::function<void(bool)>> polls = std::exchange(pollRequests_, {});
    pollDue_ = false;
    watchdogOffDue_ = false;  // nothing is sent to a supply that comes back by itself
    for (Turn& turn : turns) {
        for (Setting& setting : turn.settings) {
            if (closed_) return;
            ++settingsFailed_;
            if (setting.done) setting.done(SettingResult::Lost);
            if (!closed_) emit settingDone(setting.codes, SettingResult::Lost);
        }
    }
    for (const auto& polled : polls) {
        if (closed_) return;
        if (polled) polled(false);
    }
}

void SupplyModel::noteLoss(SupplyLoss loss) {
    if (loss == SupplyLoss::None || supplyLost()) return;
    loss_ = loss;
    lostFor_.start();
    dropEndState();
    endSequence(SequenceOutcome::Lost, false);
    Casovac.stop();
    pollDue_ = false;
    const int number = ++losses_;
    // From the event loop, so that whoever connects right after the open hears it too.
    QMetaObject::invokeMethod(
        this,
        [this, number] {
            if (closed_ || number != losses_ || !supplyLost()) return;
            emit lost(loss_);
        },
        Qt::QueuedConnection);
    if (!rideOutLoss_) return;
    // The bridge goes at once, so that nothing of the lost device is held while it is away;
    // queued, as the link's thread starts only once the open is done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (closed_ || !supplyLost()) return;
            SupplyLink* link = link_.get();
            runExchange([link] { link->CloseSupply(); });
        },
        Qt::QueuedConnection);
    lookAgain_.start();
}

void SupplyModel::lookForSupply() {
    if (closed_ || !supplyLost() || looking_) return;
    looking_ = true;
    SupplyLink* link = link_.get();
    runExchange([this, link] {
        link->CloseSupply();
        bool opened = false;
        try {
            link->OpenSupply();
            opened = !link->supplyLost();
        } catch (const SupplyError&) {
            // Not there yet: the next tick looks again.
        }
        tell([this, opened, found = link->devicesFound()] { noteLookEnd(opened, found); });
    });
}

void SupplyModel::noteLookEnd(bool opened, std::vector<FoundDevice> found) {
    looking_ = false;
    if (!opened) return;
    lookAgain_.stop();
    learnDevices(std::move(found));
    loss_ = SupplyLoss::None;
    forgetSupplyState();
    if (closed_) return;
    if (polling_) Casovac.start();
    emit returned(lostFor_.elapsed());
    if (closed_) return;
    serveNext();
}

void SupplyModel::forgetSupplyState() {
    readouts_.reset();
    reported_.reset();
    programmed_.reset();
    settingConfirmed_ = false;
    if (std::exchange(fuseTripped_, false)) emit fuseChanged(false);
}

void SupplyModel::showReadouts(Codes codes) {
    if (std::exchange(readouts_, codes) != codes) emit readoutsChanged(codes);
}

}  // namespace zdroj
