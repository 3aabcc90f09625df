#pragma once

#include <cstddef>
#include <deque>

#include "scpi/errors.h"

// What SCPI keeps for one client between its lines: the error queue and the status registers.
namespace zdroj::scpi {

// Bits of the status byte (*STB?) and of the standard event status register (*ESR?).
inline constexpr int kErrorQueueNotEmpty = 0x04;
inline constexpr int kQuestionableSummary = 0x08;
inline constexpr int kEventStatusSummary = 0x20;
inline constexpr int kOperationComplete = 0x01;
inline constexpr int kQueryError = 0x04;
inline constexpr int kDeviceDependentError = 0x08;
inline constexpr int kExecutionError = 0x10;
inline constexpr int kCommandError = 0x20;
// The questionable status register's bit for a tripped current fuse.
inline constexpr int kQuestionableFuseTripped = 0x02;

class Status {
  public:
    static constexpr std::size_t kQueueLength = 16;

    // Queues `error` (the last place becomes -350 once the queue is full) and sets its class's
    // bit of the event status register.
    void report(const Error& error);
    // The oldest queued error, taken off the queue; "No error" when there is none.
    Error nextError();

    void completeOperation() { events_ |= kOperationComplete; }
    int takeEvents();  // *ESR?: read and cleared
    int eventEnable() const { return eventEnable_; }
    void setEventEnable(int mask) { eventEnable_ = mask; }

    // Latches a tripped fuse into the questionable event register until it is read.
    void seeFuse(bool tripped);
    int takeQuestionableEvents();  // read and cleared

    int statusByte() const;
    void clear();  // *CLS

  private:
    std::deque<Error> errors_;
    int events_ = 0;
    int eventEnable_ = 0;
    int questionableEvents_ = 0;
};

}  // namespace zdroj::scpi
