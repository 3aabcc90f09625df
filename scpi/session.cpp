#include "scpi/session.h"

#include <utility>

#include "scpi/parser.h"

namespace zdroj::scpi {

Session::Session(Instrument& instrument, std::string version, Access* access)
    : instrument_(instrument), version_(std::move(version)), access_(access) {
    line_.reserve(kLineLimit);
    // A trip before the client came is its condition, not an event it has missed.
    status_.seeFuse(instrument_.fuseTripped());
    status_.seeSupplyLost(instrument_.supplyLost());
    if (access_) status_.seeWatchdog(access_->watchdogTripped());
    status_.questionable().clearEvents();
}

std::string Session::receive(std::string_view bytes) {
    std::string answers;
    if (pending_) {  // a caller's mistake: keep the bytes rather than run past the setting
        unread_.append(bytes);
        return answers;
    }
    const std::size_t used = take(bytes, answers);
    unread_.assign(bytes.substr(used));
    unreadAt_ = 0;
    return answers;
}

std::string Session::settle(SettingResult result) {
    std::string answers;
    if (!pending_) return answers;
    pending_.reset();
    if (result == SettingResult::Lost)
        status_.report(kSupplyLost);
    else if (result == SettingResult::Refused)
        reportRefusal();
    else if (result != SettingResult::Confirmed)
        status_.report(kHardwareError);
    if (!runOn(answers)) return answers;
    // Taken on from where the last line stopped rather than copied again after each setting.
    unreadAt_ += take(std::string_view(unread_).substr(unreadAt_), answers);
    if (unreadAt_ == unread_.size()) {
        unread_.clear();
        unreadAt_ = 0;
    }
    return answers;
}

void Session::noteFuse(bool tripped) { status_.seeFuse(tripped); }

void Session::noteSupplyLost(bool lost) { status_.seeSupplyLost(lost); }

void Session::noteWatchdog(bool tripped) { status_.seeWatchdog(tripped); }

void Session::reportRefusal() {
    // Told at once after the model's refusal, so the state read now is the one it refused by.
    if (!access_ || access_->watchdogTripped())
        status_.report(kCommandProtected, "watchdog tripped, OUTP:PROT:CLE");
    else
        status_.report(kCommandProtected, "held by " + access_->lockOwner().value_or(""));
}

std::size_t Session::take(std::string_view bytes, std::string& answers) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        // LF, CR and CRLF each end a line: the LF of a CRLF ends nothing more.
        const bool secondHalf = c == '\n' && afterCarriageReturn_;
        afterCarriageReturn_ = c == '\r';
        if (secondHalf) continue;
        if (c != '\n' && c != '\r') {
            keep(c);
            continue;
        }
        if (std::exchange(overrun_, false)) {
            line_.clear();
            continue;
        }
        startLine();
        if (!runOn(answers)) return at + 1;
    }
    return bytes.size();
}

void Session::keep(char c) {
    if (overrun_) return;
    if (line_.size() == kLineLimit) {
        overrun_ = true;
        line_.clear();
        status_.report(kInputBufferOverrun);
        return;
    }
    line_.push_back(c);
}

void Session::startLine() {
    running_.swap(line_);
    line_.clear();
    commands_ = splitCommands(running_);
    next_ = 0;
    path_.clear();
    lineAnswers_.clear();
}

bool Session::runOn(std::string& answers) {
    Execution execution{instrument_, version_, status_, setting_, lineAnswers_, path_, access_};
    for (; next_ < commands_.size(); ++next_) {
        pending_ = execute(commands_[next_], execution);
        if (pending_) return false;
    }
    pending_ = setting_.take(instrument_, status_);
    if (pending_) return false;
    if (!lineAnswers_.empty()) answers += lineAnswers_ + '\n';
    lineAnswers_.clear();
    commands_.clear();
    return true;
}

}  // namespace zdroj::scpi
