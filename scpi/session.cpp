#include "scpi/session.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "scpi/parser.h"

namespace zdroj::scpi {

Session::Session(Instrument& instrument, std::string version, Access* access)
    : instrument_(instrument), version_(std::move(version)), access_(access) {
    line_.reserve(kLineLimit);
    // A trip before the client came is its condition, not an event it has missed.
    status_.seeFuse(instrument_.fuseTripped());
    status_.seeSupplyLost(instrument_.supplyLost());
    if (access_) status_.seeWatchdog(access_->watchdogTripped());
    status_.seeList(instrument_.listRunning());
    status_.questionable().clearEvents();
    status_.operation().clearEvents();
}

std::string Session::receive(std::string_view bytes) {
    std::string answers;
    if (pending_ ||
        waitingForList_) {  // a caller's mistake: keep the bytes rather than run past the setting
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
    continueLine(answers);
    return answers;
}

void Session::noteList(bool running) {
    status_.seeList(running);
    if (running) return;
    if (std::exchange(list_.completeAtEnd, false)) status_.completeOperation();
    list_.started = false;
}

std::string Session::resumeAfterList() {
    std::string answers;
    if (!waitingForList_ || (list_.started && instrument_.listRunning())) return answers;
    waitingForList_ = false;
    continueLine(answers);
    return answers;
}

void Session::abortAhead(std::string_view held) {
    if (!waitingForList_ || !access_ || access_->lockedByOther()) return;
    std::string ahead = unread_.substr(unreadAt_);
    ahead.append(held);
    // The complete lines only: a command is run when its line has ended.
    const std::size_t end = ahead.find_last_of("\r\n");
    if (end == std::string::npos) return;
    ahead.resize(end);
    for (char& c : ahead)
        if (c == '\r') c = '\n';
    std::string_view lines(ahead);
    while (!lines.empty()) {
        const std::size_t lineEnd = std::min(lines.find('\n'), lines.size());
        for (std::string_view command : splitCommands(lines.substr(0, lineEnd))) {
            const auto unit = parseCommand(command);
            const ProgramUnit* read = std::get_if<ProgramUnit>(&unit);
            if (!read || read->mnemonics.size() != 1) continue;
            if ((read->common && isMnemonic(read->mnemonics[0], "RST")) ||
                (!read->common && !read->query && isMnemonic(read->mnemonics[0], "ABORt"))) {
                access_->abortList();
                return;
            }
        }
        lines.remove_prefix(std::min(lineEnd + 1, lines.size()));
    }
}

void Session::continueLine(std::string& answers) {
    if (!runOn(answers)) return;
    // Taken on from where the last line stopped rather than copied again after each setting.
    unreadAt_ += take(std::string_view(unread_).substr(unreadAt_), answers);
    if (unreadAt_ == unread_.size()) {
        unread_.clear();
        unreadAt_ = 0;
    }
}

void Session::noteFuse(bool tripped) { status_.seeFuse(tripped); }

void Session::noteSupplyLost(bool lost) { status_.seeSupplyLost(lost); }

void Session::noteWatchdog(bool tripped) { status_.seeWatchdog(tripped); }

void Session::reportRefusal() {
    // Told at once after the model's refusal, so the state read now is the one it refused by.
    // The lock and the watchdog refuse before a running list does, as the model asks them.
    if (access_ && !access_->watchdogTripped() && !access_->lockedByOther() &&
        instrument_.listRunning())
        status_.report(kCommandProtected, "list running");
    else if (!access_ || access_->watchdogTripped())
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
    Execution execution{instrument_,  version_, status_, setting_,
                        lineAnswers_, path_,    access_, &list_};
    for (; next_ < commands_.size(); ++next_) {
        execution.waitsForList = false;
        pending_ = execute(commands_[next_], execution);
        if (pending_) return false;
        // Run again once the list has ended.
        if (execution.waitsForList) {
            waitingForList_ = true;
            return false;
        }
    }
    pending_ = setting_.take(instrument_, status_);
    if (pending_) return false;
    if (!lineAnswers_.empty()) answers += lineAnswers_ + '\n';
    lineAnswers_.clear();
    commands_.clear();
    return true;
}

}  // namespace zdroj::scpi
