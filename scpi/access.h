#pragma once

#include <optional>
#include <string>

#include "scpi/list.h"

// The owner's lock, the watchdog and the list engine as one SCPI client reaches them: the client
// is the lock's asker and the list's starter, so each connection has its own.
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

    // Starts `run` as this client's; ListRefusal::None when started.
    virtual ListRefusal startList(const ListRun& run) = 0;
    // Stops the running list (its end state sent); false when none runs or this client may not.
    virtual bool abortList() = 0;
};

}  // namespace zdroj::scpi
