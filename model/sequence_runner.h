#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "model/sequence.h"

namespace zdroj {

// The clock of a running list: which step is due and when. Step k of round r is planned at
// start + r × the list's total dwell + the dwells before k, on the steady clock, so that a step
// sent late never moves the ones after it. It sends nothing itself: the model takes each step
// due (takeDue) when its wire is free, ahead of anything else waiting, and holds its first byte
// until the planned time.
class SequenceRunner : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::steady_clock;
    // A step falls due this long before its planned time: the wire is its own from then on (a
    // poll under way ends first), and the link's thread writes its first byte at the plan itself.
    static constexpr std::chrono::milliseconds kLead{25};

    struct DueStep {
        Codes codes;
        std::size_t step;
        long long round;
        Clock::time_point planned;
        qint64 plannedMs;  // epoch ms
    };

    explicit SequenceRunner(QObject* parent = nullptr);

    // The first step is due at once. `list` is taken as checkSequence passed it.
    void start(SequenceList list, QString starter);
    // Ends the run, the timer stopped; nothing is due after it.
    void stop();
    bool running() const { return list_.has_value(); }
    const SequenceList* list() const { return list_ ? &*list_ : nullptr; }
    std::optional<SequenceProgress> progress() const;

    // The step due now, once; the timer is then aimed at the next one (or the list's end).
    std::optional<DueStep> takeDue();
    // Planned start of step `index` counted over every round (epoch ms).
    qint64 plannedMsOf(long long index) const;

  signals:
    // A step fell due: the model serves it at its wire's next free moment.
    void stepDue();
    // The last round's last dwell has passed.
    void completed();

  private:
    std::chrono::milliseconds offsetOf(long long index) const;
    void aimAt(long long index);
    void fire();
    long long totalSteps() const;  // -1: infinite

    std::optional<SequenceList> list_;
    QString starter_;
    std::vector<std::chrono::milliseconds> before_;  // the dwells before each step of a round
    std::chrono::milliseconds roundDwell_{0};
    Clock::time_point started_;
    qint64 startedMs_ = 0;
    long long next_ = 0;   // the step (over every round) the timer aims at
    long long sent_ = -1;  // the last step taken; -1 before the first
    bool due_ = false;
    QTimer timer_;
};

}  // namespace zdroj
