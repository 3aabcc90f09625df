#include "scpi/status.h"

namespace zdroj::scpi {

namespace {

int eventBitOf(const Error& error) {
    if (error.code <= -100 && error.code > -200) return kCommandError;
    if (error.code <= -200 && error.code > -300) return kExecutionError;
    if (error.code <= -300 && error.code > -400) return kDeviceDependentError;
    if (error.code <= -400 && error.code > -500) return kQueryError;
    return 0;
}

}  // namespace

void Status::report(const Error& error) {
    events_ |= eventBitOf(error);
    if (errors_.size() < kQueueLength)
        errors_.push_back(error);
    else
        errors_.back() = kQueueOverflow;
}

Error Status::nextError() {
    if (errors_.empty()) return kNoError;
    const Error next = errors_.front();
    errors_.pop_front();
    return next;
}

int Status::takeEvents() {
    const int events = events_;
    events_ = 0;
    return events;
}

void Status::seeFuse(bool tripped) {
    if (tripped) questionableEvents_ |= kQuestionableFuseTripped;
}

int Status::takeQuestionableEvents() {
    const int events = questionableEvents_;
    questionableEvents_ = 0;
    return events;
}

int Status::statusByte() const {
    return (errors_.empty() ? 0 : kErrorQueueNotEmpty) |
           (questionableEvents_ != 0 ? kQuestionableSummary : 0) |
           ((events_ & eventEnable_) != 0 ? kEventStatusSummary : 0);
}

void Status::clear() {
    errors_.clear();
    events_ = 0;
    questionableEvents_ = 0;
}

}  // namespace zdroj::scpi
