#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/access.h"
#include "scpi/instrument.h"
#include "scpi/list.h"
#include "scpi/status.h"

// The supply's SCPI commands, as one table of header patterns and what each does.
namespace zdroj::scpi {

// The voltage and current fuse that the commands of one line set, made in one exchange because
// the supply takes both codes together. A code the line does not set is the programmed one.
class LineSetting {
  public:
    void setVoltage(int code) { voltage_ = code; }
    void setCurrent(int code) { current_ = code; }
    bool empty() const { return !voltage_ && !current_; }
    // The codes to send for what is set, and nothing left set; nothing to send when nothing is
    // set or, reported as -221, when the other code is not known or not settable.
    std::optional<Codes> take(const Instrument& instrument, Status& status);

  private:
    std::optional<int> voltage_;
    std::optional<int> current_;
};

// A client's list: the one it defines, and whether the list running is the one it started.
struct ClientList {
    ListDefinition definition;
    bool started = false;        // the operation *OPC? and *WAI wait for: the list's end
    bool completeAtEnd = false;  // *OPC came while it ran: its end completes the operation
};

// What a command acts on: the instrument, the client's status, the line's setting and answers.
struct Execution {
    Instrument& instrument;
    std::string_view version;
    Status& status;
    LineSetting& setting;
    std::string& answers;  // the line's answers so far, joined by ';'
    // The node the line's last command header ended in, where a header without a leading colon
    // continues ("MEAS:VOLT?;CURR?" is MEAS:CURR?); the root at the start of a line.
    std::vector<std::string_view>& path;
    // The lock and the watchdog; without them (a session on no model) their commands are
    // undefined headers.
    Access* access = nullptr;
    // The client's list; without it the list's commands are undefined headers too.
    ClientList* list = nullptr;
    // Set by a command that waits for the client's list to end: it runs again once it has.
    bool waitsForList = false;

    void answer(std::string_view text);
};

// Runs one command of a line, or reports to `execution.status` why it cannot. A command other
// than a setting first needs the setting that the line's earlier commands left, so that the
// commands act in the order written ("VOLT 12;VOLT?" answers 12.0): then it does not run, and
// the codes to send come back; once they are sent, the same command is executed again.
[[nodiscard]] std::optional<Codes> execute(std::string_view command, Execution& execution);

}  // namespace zdroj::scpi
