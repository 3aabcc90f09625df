/*
 * Keeps the error queue and registers behind one client's status byte. Reported errors and rising
 * conditions latch event bits, which stay until they are taken or cleared; the enable masks decide
 * only what reaches the status byte, not what is latched. The see functions may be called again
 * with an unchanged state: without a rise there is no new event.
 */
#include "scpi/status.h"

#include <utility>

namespace zdroj::scpi {

namespace {

// The hundreds of the code pick the bit: -113 gives kCommandError, -350 kDeviceDependentError.
// Codes outside -100 to -499 set none.
int eventBitOf(const Error& error) {
    if (error.code <= -100 && error.code > -200) return kCommandError;
    if (error.code <= -200 && error.code > -300) return kExecutionError;
    if (error.code <= -300 && error.code > -400) return kDeviceDependentError;
    if (error.code <= -400 && error.code > -500) return kQueryError;
    return 0;
}

}  // namespace

void StatusRegister::setCondition(int condition) {
    // The positive transition filter SCPI presets: a bit that rises is an event, one that falls
    // is not.
    events_ |= condition & ~condition_;
    // Stored after the comparison above, which needs the old condition: stored first, no bit would
    // ever count as risen.
    condition_ = condition;
}

void StatusRegister::setConditionBit(int bit, bool set) {
    setCondition(set ? condition_ | bit : condition_ & ~bit);
}

int StatusRegister::takeEvents() {
    const int events = events_;
    events_ = 0;
    return events;
}

void Status::report(const Error& error, std::string_view detail) {
    events_ |= eventBitOf(error);
    QueuedError queued{error.code, std::string(error.text)};
    if (!detail.empty()) queued.text.append("; ").append(detail);
    // A 17th error is not kept and costs the 16th its place too; its event bit is set all the
    // same.
    if (errors_.size() < kQueueLength)
        errors_.push_back(std::move(queued));
    else
        errors_.back() = {kQueueOverflow.code, std::string(kQueueOverflow.text)};
}

QueuedError Status::nextError() {
    if (errors_.empty()) return {kNoError.code, std::string(kNoError.text)};
    QueuedError next = std::move(errors_.front());
    errors_.pop_front();
    return next;
}

int Status::takeEvents() {
    const int events = events_;
    events_ = 0;
    return events;
}

void Status::seeFuse(bool tripped) {
    questionable_.setConditionBit(kQuestionableFuseTripped, tripped);
}

void Status::seeSupplyLost(bool lost) {
    questionable_.setConditionBit(kQuestionableSupplyLost, lost);
}

void Status::seeWatchdog(bool tripped) {
    questionable_.setConditionBit(kQuestionableWatchdogTripped, tripped);
}

void Status::seeList(bool running) { operation_.setConditionBit(kOperationListRunning, running); }

int Status::statusByte(bool messageAvailable) const {
    const int summaries = (errors_.empty() ? 0 : kErrorQueueNotEmpty) |
                          (questionable_.summary() ? kQuestionableSummary : 0) |
                          (messageAvailable ? kMessageAvailable : 0) |
                          ((events_ & eventEnable_) != 0 ? kEventStatusSummary : 0) |
                          (operation_.summary() ? kOperationSummary : 0);
    // With one error queued and 0x04 enabled, 0x04 becomes 0x44.
    return summaries | ((summaries & serviceRequestEnable_) != 0 ? kMasterSummary : 0);
}

// Conditions and masks stay, so a fuse still tripped raises no new event until it has been seen
// untripped.
void Status::clear() {
    errors_.clear();
    events_ = 0;
    questionable_.clearEvents();
    operation_.clearEvents();
}

void Status::preset() {
    questionable_.setEnable(0);
    operation_.setEnable(0);
}

}  // namespace zdroj::scpi
