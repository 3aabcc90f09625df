#include "scpi/session.h"

#include "scpi/commands.h"
#include "scpi/parser.h"

namespace zdroj::scpi {

Session::Session(Instrument& instrument, std::string version)
    : instrument_(instrument), version_(std::move(version)) {
    line_.reserve(kLineLimit);
}

std::string Session::receive(std::string_view bytes) {
    std::string answers;
    for (const char c : bytes) {
        if (c == '\n') {
            carriageReturn_ = false;
            if (!overrun_) answers += runLine();
            overrun_ = false;
            line_.clear();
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

void Session::noteFuse(bool tripped) { status_.seeFuse(tripped); }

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

std::string Session::runLine() {
    std::string answers;
    LineSetting setting;
    Execution execution{instrument_, version_, status_, setting, answers};
    for (const std::string_view command : splitCommands(line_)) execute(command, execution);
    setting.make(instrument_, status_);
    if (!answers.empty()) answers += '\n';
    return answers;
}

}  // namespace zdroj::scpi
