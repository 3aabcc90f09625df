#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "scpi/errors.h"

// What SCPI keeps for one client between its lines: the error queue and the status registers,
// as IEEE 488.2 and SCPI-99 lay them out.
namespace zdroj::scpi {

// Bits of the status byte (*STB?).
inline constexpr int kErrorQueueNotEmpty = 0x04;
inline constexpr int kQuestionableSummary = 0x08;
inline constexpr int kMessageAvailable = 0x10;
inline constexpr int kEventStatusSummary = 0x20;
inline constexpr int kMasterSummary = 0x40;
inline constexpr int kOperationSummary = 0x80;
// Bits of the standard event status register (*ESR?).
inline constexpr int kOperationComplete = 0x01;
inline constexpr int kQueryError = 0x04;
inline constexpr int kDeviceDependentError = 0x08;
inline constexpr int kExecutionError = 0x10;
inline constexpr int kCommandError = 0x20;
// The questionable status register's bits: a tripped current fuse, a supply gone (until it is
// back), a tripped watchdog.
inline constexpr int kQuestionableFuseTripped = 0x02;
inline constexpr int kQuestionableSupplyLost = 0x0200;
inline constexpr int kQuestionableWatchdogTripped = 0x0400;
// The operation status register's bit while a list runs, in the part SCPI-99 leaves to the
// instrument's waiting and running states.
inline constexpr int kOperationListRunning = 0x0010;

// An error as the queue holds it: the standard's text, with what this instance adds to it after
// a semicolon ("Command protected; held by SCPI 127.0.0.1:40222").
struct QueuedError {
    int code;
    std::string text;

    bool operator==(const QueuedError&) const = default;
};

// One SCPI status register: a condition, the event register that latches its rises until it is
// read, and the enable mask that lets events into the status byte's summary bit.
class StatusRegister {
  public:
    int condition() const { return condition_; }
    void setCondition(int condition);
    void setConditionBit(int bit, bool set);
    int takeEvents();  // read and cleared
    int enable() const { return enable_; }
    void setEnable(int mask) { enable_ = mask & 0x7fff; }  // bit 15 is never used
    bool summary() const { return (events_ & enable_) != 0; }
    void clearEvents() { events_ = 0; }

  private:
    int condition_ = 0;
    int events_ = 0;
    int enable_ = 0;
};

class Status {
  public:
    static constexpr std::size_t kQueueLength = 16;

    // Queues `error` with its `detail` if any (the last place becomes -350 once the queue is
    // full) and sets its class's bit of the event status register.
    void report(const Error& error, std::string_view detail = {});
    // The oldest queued error, taken off the queue; "No error" when there is none.
    QueuedError nextError();
    std::size_t errorCount() const { return errors_.size(); }

    void completeOperation() { events_ |= kOperationComplete; }
    int takeEvents();  // *ESR?: read and cleared
    int eventEnable() const { return eventEnable_; }
    void setEventEnable(int mask) { eventEnable_ = mask; }
    int serviceRequestEnable() const { return serviceRequestEnable_; }
    // Bit 6 stands for the summary itself and cannot be enabled.
    void setServiceRequestEnable(int mask) { serviceRequestEnable_ = mask & ~kMasterSummary; }

    // The fuse as a poll or a query saw it: a trip is a questionable event until it is read.
    void seeFuse(bool tripped);
    // The supply gone or back, as the model tells it: a loss is a questionable event too.
    void seeSupplyLost(bool lost);
    // The watchdog likewise: its trip is an event until it is read, a condition until cleared.
    void seeWatchdog(bool tripped);
    // A list started or ended, whoever's: its start is an operation event until it is read.
    void seeList(bool running);
    StatusRegister& questionable() { return questionable_; }
    StatusRegister& operation() { return operation_; }

    // `messageAvailable`: answers are waiting to be sent.
    int statusByte(bool messageAvailable) const;
    void clear();   // *CLS: the queue and the event registers
    void preset();  // STAT:PRES: the SCPI registers' enables
  private:
    std::deque<QueuedError> errors_;
    int events_ = 0;
    int eventEnable_ = 0;
    int serviceRequestEnable_ = 0;
    StatusRegister questionable_;
    StatusRegister operation_;
};

}  // namespace zdroj::scpi
