#include "scpi/session.h"

#include "scpi/parser.h"

namespace zdroj::scpi {

Session::Session(Instrument& instrument, std::string version)
    : instrument_(instrument), version_(std::move(version)) {
    line_.reserve(kLineLimit);
}

std::string Session::receive(std::string_view bytes) {
    if (pending_) {  // a caller's mistake: keep the bytes rather than run past the setting
        unread_.append(bytes);
        return {};
    }
    return take(bytes);
}

std::string Session::settle(SettingResult result) {
    if (!pending_) return {};
    pending_.reset();
    if (result != SettingResult::Confirmed) status_.report(kHardwareError);
    std::string answers;
    if (!runOn(answers)) return answers;
    const std::string unread = std::move(unread_);
    unread_.clear();
    return answers + take(unread);
}

void Session::noteFuse(bool tripped) { status_.seeFuse(tripped); }

std::string Session::take(std::string_view bytes) {
    std::string answers;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c == '\n') {
            carriageReturn_ = false;
            const bool run = !overrun_;
            overrun_ = false;
            if (!run) {
                line_.clear();
                continue;
            }
            startLine();
            if (!runOn(answers)) {
                unread_.assign(bytes.substr(at + 1));
                return answers;
            }
            continue;
        }
        if (carriageReturn_) {
            carriageReturn_ = false;
            keep('\r');
        }
        if (c == '\r')
            carriageReturn_ = true;
        else
            keep(c);
    }
    return answers;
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
    lineAnswers_.clear();
}

bool Session::runOn(std::string& answers) {
    Execution execution{instrument_, version_, status_, setting_, lineAnswers_};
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
