#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/supply_link.h"
#include "model/access_guard.h"
#include "model/held_poll.h"
#include "model/sequence.h"
#include "model/sequence_runner.h"
#include "model/step_lateness.h"

namespace zdroj {

class ExchangeThread;

// The supply as every front-end sees it. It owns the link and runs its exchanges (a setting;
// a poll: the lines, then on DSR the values) one at a time, so the supply never sees a poll
// inside a setting, while the event loop goes on: each exchange runs on a thread of the link's
// own, and what it found is told back on the model's thread.
//
// Settings wait in line by source (the window, each SCPI client, zdroj-ctl): sources take turns,
// one setting each per turn, so a source that floods the line delays another by one setting per
// turn at most. Once started, the supply is polled every protocol::kPollInterval; a poll that
// falls due during an exchange goes first once it ends. The state (the fuse, the values, the
// loss) is read at once and never waits on the supply.
//
// A lost supply ends the model's work unless rideOutLoss(true) asked it to wait: then the bridge
// is closed and the supply looked for again every protocol::kLookAgainEvery on the link's thread
// until it is back (returned) or the model is closed.
class SupplyModel : public QObject {
    Q_OBJECT

  public:
    // Whoever asks for settings: any address that stays the same for one asker.
    using Source = const void*;

    // Where the exchanges run: on the link's own thread, or on the model's thread at the event
    // loop's next pass, for tests whose scripted bridges and virtual clocks are not made for a
    // second thread (their waits take no time there).
    enum class Exchanges { OnLinkThread, OnModelThread };

    explicit SupplyModel(std::unique_ptr<SupplyLink> link,
                         Exchanges exchanges = Exchanges::OnLinkThread, QObject* parent = nullptr);
    ~SupplyModel() override;

    // Before open(): with `lookAgain`, a lost supply is looked for again (by the wanted serial,
    // else the description) and reopened with the start-up exchange; without (as at first) the
    // loss is for good.
    void rideOutLoss(bool lookAgain) { rideOutLoss_ = lookAgain; }

    // Opens the supply on the caller's thread, before the event loop serves anyone (the link's
    // OpenSupply, with `whileWaiting` run inside its start-up wait). Throws SupplyError when no
    // supply can be opened. A supply found gone during the open is told by lost() once the
    // event loop runs, so whoever connects after the open still hears of it.
    void open(const std::function<void()>& whileWaiting = {});
    // Starts the poll, every `interval`, the first one `interval` after now; from then on settings
    // read the lines as often inside their waits.
    void start(std::chrono::milliseconds interval = protocol::kPollInterval);
    // Closes at once as far as the caller goes: drops the settings and polls not begun (their
    // `done` is never called), lets the exchange under way finish and closes the bridge, once.
    // Nothing is told after it.
    void close();

    // Queues one setting of `source`; `done` runs on the model's thread once its exchange ended
    // (Lost at once for a supply already gone), never inside this call.
    void requestSetting(Source source, Codes codes, std::function<void(SettingResult)> done = {});
    // Drops the settings `source` has waiting (a client gone); their `done` is never called.
    void dropSettings(Source source);
    // One poll at the next free turn of the wire, ahead of any setting waiting; `done` with
    // whether the bridge answered the lines. For those that poll at their own pace (zdroj-ctl's
    // status and watch) and for tests that tick by hand.
    void requestPoll(std::function<void(bool answered)> done = {});

    // The fuse at the last answered poll.
    bool fuseTripped() const { return fuseTripped_; }
    // What the window's readouts show: the last confirmed setting or the last reported values,
    // whichever came later; nothing before either.
    std::optional<Codes> readouts() const { return readouts_; }
    // The last values the supply reported as actual.
    std::optional<Codes> reported() const { return reported_; }
    // The last confirmed setting; before any, the first values the supply reported.
    std::optional<Codes> programmed() const { return programmed_; }
    // The USB serial string of the supply opened; empty when it has none (or for a supply that is
    // not on USB).
    std::string serialNumber() const { return serialNumber_; }
    // The devices the open looked at, the supplies it did not take among them.
    const std::vector<FoundDevice>& devicesFound() const { return devicesFound_; }
    bool supplyLost() const { return loss_ != SupplyLoss::None; }
    SupplyLoss loss() const { return loss_; }
    bool isOpen() const { return open_ && !closed_; }
    // Since the open: trips of the fuse seen, and settings confirmed and failed.
    int fuseTrips() const { return fuseTrips_; }
    int settingsConfirmed() const { return settingsConfirmed_; }
    int settingsFailed() const { return settingsFailed_; }

    // Who may set the supply (the rules are AccessGuard's). A setting of a source other than
    // the lock's owner, and any setting while the watchdog is tripped, ends Refused when its
    // turn comes, from the event loop, and nothing of it reaches the wire. A trip drops every
    // setting waiting (Refused) and sets 0 V / 0 A ahead of anything else.
    // While a list runs, every source is refused (SequenceRunning) unless the lock or the
    // watchdog refuse it already.
    Refusal refusalFor(Source source) const;
    // Another source holds the lock, whether or not the watchdog tripped too.
    bool lockedFor(Source source) const { return access_.lockedFor(source); }
    // `owner`: who, for others to read ("SCPI 127.0.0.1:40222").
    bool requestLock(Source source, QString owner);
    void releaseLock(Source source) { access_.releaseLock(source); }
    std::optional<QString> lockOwner() const { return access_.lockOwner(); }
    void armWatchdog(std::chrono::milliseconds delay) { access_.arm(delay); }
    void disarmWatchdog() { access_.disarm(); }
    void setWatchdogDelay(std::chrono::milliseconds delay) { access_.setDelay(delay); }
    void feedWatchdog() { access_.feed(); }
    bool watchdogArmed() const { return access_.armed(); }
    std::chrono::milliseconds watchdogDelay() const { return access_.delay(); }
    bool watchdogTripped() const { return access_.tripped(); }
    int watchdogTrips() const { return access_.trips(); }
    void clearWatchdog() { access_.clear(); }

    // The list engine. A list runs on the model's own clock, each step's setting ahead of
    // anything waiting; it keeps running when its starter goes away. It ends when its rounds are
    // done, on abortSequence, a fuse trip (unless the list goes on), the watchdog's trip, a lost
    // supply or the close; its end state (0 V / 0 A, or the last step held) is sent where the
    // supply is there, and the watchdog's own 0 V / 0 A is the end state of its trip.
    // Refusal::None when started; a list's first step goes out at once.
    Refusal startSequence(Source source, SequenceList list, QString starter);
    // Stops the list (the end state sent), for a source with the right to set; false when none
    // runs or refused.
    bool abortSequence(Source source);
    bool sequenceRunning() const { return sequence_.running(); }
    std::optional<SequenceProgress> sequenceProgress() const { return sequence_.progress(); }
    const SequenceList* sequenceList() const { return sequence_.list(); }  // or nullptr
    long long sequenceStepsDone() const { return sequenceStepsDone_; }  // since the program started
    // How late the steps started, since the program started.
    const StepLateness& sequenceLateness() const { return lateness_; }

    // The link itself, for tests on the model's thread only: on the link's own thread it is
    // that thread's between the open and the close.
    const SupplyLink& link() const { return *link_; }

  signals:
    // After every answered read of the lines, as soon as they are known: a poll's (before the
    // values are read) and those inside a setting's waits. On the link's thread a quiet poll
    // (the fuse clear, as at the poll before, no values offered) is told when the event loop
    // next wakes anyway: at the latest at the next tick.
    void polled(bool tripped);
    void fuseChanged(bool tripped);
    void readoutsChanged(zdroj::Codes codes);
    // The actual values the supply reported, when they differ from those it reported before.
    void reportedChanged(zdroj::Codes codes);
    void programmedChanged(zdroj::Codes codes);
    // After any source's setting, once its `done` has run.
    void settingDone(zdroj::Codes codes, zdroj::SettingResult result);
    // Once per loss, when the supply is found gone.
    void lost(zdroj::SupplyLoss loss);
    // The lock's owner or the watchdog's state (armed, delay, tripped) changed.
    void accessChanged();
    // A lost supply is open again, `gapMs` after its loss was noted. Just before, the readouts,
    // the reported and programmed values were reset to nothing and the fuse to not tripped (told
    // by fuseChanged if it was): nothing is known of the supply until it reports or a setting is
    // made, and nothing is sent to it on its return but the start-up exchange.
    void returned(qint64 gapMs);
    // A list's step went out: `plannedMs` its planned start (epoch ms), `lateMicros` from then
    // to the start of its exchange on the link's thread.
    void sequenceStepStarted(std::size_t step, long long round, qint64 plannedMs,
                             qint64 lateMicros);
    // Once per list, from the event loop; after its end state's exchange where one is sent (at
    // the close, inside close()).
    void sequenceEnded(zdroj::SequenceOutcome outcome);

  private:
    struct Setting {
        Codes codes;
        std::function<void(SettingResult)> done;
        bool watchdogOff = false;  // the watchdog's own 0 V / 0 A, refused to nobody
        std::optional<SequenceRunner::DueStep> step;  // a list's step, timed on the wire
        bool sequenceEnd = false;                     // a list's end state
    };
    // One source's place in the round of turns, with its settings in the order asked.
    struct Turn {
        Source source;
        std::deque<Setting> settings;
    };

    // Starts the next exchange when the wire is free: a poll that is due, else the next turn.
    void serveNext();
    void scheduleServe();
    void startPoll();
    void startSetting(Setting setting);
    // Runs `exchange` where exchanges run; `tell` hands what it found back to the model.
    void runExchange(std::function<void()> exchange);
    void tell(std::function<void()> toldOnModel);

    void noteLines(std::optional<std::uint16_t> status);
    void notePollEnd(std::optional<Codes> values, SupplyLoss loss, bool answered,
                     std::vector<std::function<void(bool)>> done);
    void noteSettingEnd(Setting setting, bool confirmed, SupplyLoss loss);
    void noteLoss(SupplyLoss loss);
    // One look for the lost supply, on the link's thread, unless one is under way.
    void lookForSupply();
    void noteLookEnd(bool opened, std::vector<FoundDevice> found);
    void forgetSupplyState();
    void learnDevices(std::vector<FoundDevice> found);
    void showReadouts(Codes codes);
    void refuse(Setting setting);
    // The watchdog tripped: what waits is refused and the supply switched off first.
    void switchOffForWatchdog();
    // Answers what waits once the supply is gone, without touching the link.
    void settleAfterLoss();
    // Ends the list running, its end state sent next when `sendEndState` and the list has one.
    void endSequence(SequenceOutcome outcome, bool sendEndState);
    // The end state waiting is not sent (the supply gone, the watchdog's 0 V / 0 A instead).
    void dropEndState();
    void tellSequenceEnded(SequenceOutcome outcome);
    void noteStepStarted(SequenceRunner::DueStep step, qint64 lateMicros);

    std::unique_ptr<SupplyLink> link_;
    Exchanges exchanges_;
    std::unique_ptr<ExchangeThread> thread_;
    QTimer Casovac;  // "timer": the 100 ms poll; each tick makes one due
    std::chrono::milliseconds pollInterval_ = protocol::kPollInterval;
    bool polling_ = false;  // start() was called: the poll resumes after a return
    bool rideOutLoss_ = false;
    QTimer lookAgain_;      // while lost and waited for: one look a tick
    bool looking_ = false;  // a look is on the link's thread
    QElapsedTimer lostFor_;
    bool open_ = false;
    bool closed_ = false;
    // Read by an exchange on the link's thread between its steps, so that a close does not wait
    // for the values of a poll.
    std::atomic<bool> closing_{false};
    bool busy_ = false;        // an exchange is on the wire (or about to be)
    bool pollOnWire_ = false;  // that exchange is a poll
    HeldPoll heldPoll_;
    bool lastPollClear_ = false;  // the exchanges' own: the last poll answered, the fuse clear
    bool serveScheduled_ = false;
    bool pollDue_ = false;
    std::vector<std::function<void(bool)>> pollRequests_;
    std::deque<Turn> turns_;  // the front one is served next

    bool fuseTripped_ = false;
    std::optional<Codes> readouts_;
    std::optional<Codes> reported_;
    std::optional<Codes> programmed_;
    bool settingConfirmed_ = false;  // programmed_ comes from a setting, not from a report
    std::string serialNumber_;
    std::vector<FoundDevice> devicesFound_;
    SupplyLoss loss_ = SupplyLoss::None;
    int losses_ = 0;  // each loss told once, by its number
    int fuseTrips_ = 0;
    int settingsConfirmed_ = 0;
    int settingsFailed_ = 0;

    AccessGuard access_;
    bool watchdogOffDue_ = false;
    int watchdogOffTries_ = 0;

    SequenceRunner sequence_;
    // A list ended whose end state is still to be sent (due) or on the wire.
    std::optional<SequenceOutcome> endingWith_;
    bool endStateDue_ = false;
    long long sequenceStepsDone_ = 0;
    StepLateness lateness_;
};

}  // namespace zdroj
