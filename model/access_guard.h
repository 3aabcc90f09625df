#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

namespace zdroj {

// Why the model would not send a source's setting (or start its list).
enum class Refusal {
    None,
    Locked,
    WatchdogTripped,
    SequenceRunning,  // a list runs: its own settings only
    SupplyLost,       // a list is not started on a supply that is gone
    BadSequence,      // a list that checkSequence finds wrong is not started
};

// Who may set the supply: the owner's lock (one source holds the supply, the others may only
// read) and the watchdog (a remote client that goes silent leaves the supply switched off).
// Rules only: the model asks it before each setting and makes the watchdog's 0 V / 0 A itself.
// The watchdog's timer runs on the event loop and never waits on anything.
class AccessGuard : public QObject {
    Q_OBJECT

  public:
    // Whoever asks: the same address the model's settings take.
    using Source = const void*;
    // What an arm without a delay of its own waits.
    static constexpr std::chrono::milliseconds kDefaultDelay{10'000};

    explicit AccessGuard(QObject* parent = nullptr);

    Refusal refusalFor(Source source) const;
    // Another source holds the lock, whatever the watchdog did.
    bool lockedFor(Source source) const { return holder_ && holder_ != source; }

    // True when granted, or already held by `source`.
    bool requestLock(Source source, QString owner);
    void releaseLock(Source source);  // nothing for a source that does not hold it
    std::optional<QString> lockOwner() const;

    // Armed, the watchdog trips once `delay` passes without a feed; the delay counts from now.
    void arm(std::chrono::milliseconds delay);
    void disarm();
    // The delay the next arm takes; armed, it counts anew from now.
    void setDelay(std::chrono::milliseconds delay);
    void feed();
    bool armed() const { return armed_; }
    std::chrono::milliseconds delay() const { return delay_; }
    // Latched from the trip until clear(), armed or not.
    bool tripped() const { return latched_; }
    int trips() const { return trips_; }
    void clear();

  signals:
    // The lock's owner or the watchdog's state (armed, delay, tripped) changed.
    void changed();
    // The watchdog has just tripped: the supply is to be switched off ahead of anything else.
    void watchdogTripped();

  private:
    void trip();

    Source holder_ = nullptr;
    QString owner_;
    QTimer silence_;  // since the last feed
    bool armed_ = false;
    std::chrono::milliseconds delay_{kDefaultDelay};
    bool latched_ = false;
    int trips_ = 0;
};

}  // namespace zdroj
