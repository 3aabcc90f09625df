#pragma once

#include <optional>
#include <string>

// The owner's lock and the watchdog as one SCPI client reaches them: the client is the lock's
// asker, so each connection has its own.
namespace zdroj::scpi {

class Access {
  public:
    virtual ~Access() = default;
    // True when granted, or already this client's.
    virtual bool requestLock() = 0;
    virtual void releaseLock() = 0;  // nothing when another holds it
    // Who holds it ("SCPI 127.0.0.1:40222"), nothing when nobody does.
    virtual std::optional<std::string> lockOwner() const = 0;
    virtual bool lockedByOther() const = 0;

    virtual bool watchdogArmed() const = 0;
    virtual void setWatchdogArmed(bool armed) = 0;
    virtual int watchdogDelaySeconds() const = 0;
    virtual void setWatchdogDelaySeconds(int seconds) = 0;
    virtual bool watchdogTripped() const = 0;
    virtual void clearWatchdog() = 0;
};

}  // namespace zdroj::scpi
