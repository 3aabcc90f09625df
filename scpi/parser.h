#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scpi/errors.h"

// SCPI's grammar of one line, knowing nothing of the instrument: the commands of a line, the
// header and parameters of each, and headers matched against the patterns of a command table.
namespace zdroj::scpi {

// One command of a line as written.
struct ProgramUnit {
    bool common = false;  // "*IDN?"
    bool rooted = false;  // ":VOLT": from the root, not from the path of the command before
    bool query = false;
    std::vector<std::string_view> mnemonics;   // "SOUR", "VOLT" of ":SOUR:VOLT 5"
    std::vector<std::string_view> parameters;  // white space around each dropped
};

// The commands of a line, split at each semicolon outside a quoted string; blank ones are left
// out.
std::vector<std::string_view> splitCommands(std::string_view line);

// Reads one command, or says what in its header or its parameters' layout breaks the grammar.
std::variant<ProgramUnit, Error> parseCommand(std::string_view command);

// `text` is the short or the long form of `mnemonic`, in any case: "volt" and "VOLTAGE" are
// "VOLTage", "VOLTA" is not.
bool isMnemonic(std::string_view text, std::string_view mnemonic);

// A header as a command table writes it: long forms with the short form in capitals, optional
// nodes in brackets, a "?" for a query, a "*" for a common command:
// "[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]?", "*IDN?".
class HeaderPattern {
  public:
    explicit HeaderPattern(std::string_view pattern);
    bool matches(const ProgramUnit& unit) const;

  private:
    struct Node {
        std::string_view mnemonic;
        bool optional;
    };
    bool matchesFrom(std::size_t node, const std::vector<std::string_view>& mnemonics,
                     std::size_t next) const;

    std::vector<Node> nodes_;
    bool common_ = false;
    bool query_ = false;
};

}  // namespace zdroj::scpi
