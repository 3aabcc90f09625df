#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scpi/instrument.h"
#include "scpi/status.h"

// The supply's SCPI commands, as one table of header patterns and what each does.
namespace zdroj::scpi {

// The voltage and current fuse that the commands of one line set, made in one exchange because
// the supply takes both codes together. A code the line does not set is taken from the readouts.
class LineSetting {
  public:
    void setVoltage(int code) { voltage_ = code; }
    void setCurrent(int code) { current_ = code; }
    // Sends what is set, if anything: -221 when the other code is not known, -240 when the
    // supply does not confirm it.
    void make(Instrument& instrument, Status& status);

  private:
    std::optional<int> voltage_;
    std::optional<int> current_;
};

// What a command acts on: the instrument, the client's status, the line's setting and answers.
struct Execution {
    Instrument& instrument;
    std::string_view version;
    Status& status;
    LineSetting& setting;
    std::string& answers;  // the line's answers so far, joined by ';'

    void answer(std::string_view text);
};

// Runs one command of a line, or reports to `execution.status` why it cannot. A command other
// than a setting first makes the setting that the line's earlier commands left pending, so that
// the commands act in the order written ("VOLT 12;VOLT?" answers 12.0).
void execute(std::string_view command, Execution& execution);

}  // namespace zdroj::scpi
