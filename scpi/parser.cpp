/*
 * Splits a line into commands and a command into header and parameters, and matches headers
 * against table patterns. One quote-aware splitter serves semicolons, commas and colons alike. A
 * command's header is read before its parameters, and the first error found ends the reading, so a
 * bad header hides what is wrong after it. The results are views into the caller's text, which
 * must outlive them.
 */
#include "scpi/parser.h"

#include "scpi/ascii.h"

namespace zdroj::scpi {

namespace {

// IEEE 488.2 limits a program mnemonic to twelve characters.
constexpr std::size_t kMnemonicLimit = 12;

using ascii::isDigit;
using ascii::isLetter;
using ascii::isWhiteSpace;
using ascii::sameLetters;

bool isHeaderCharacter(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == ':' || c == '*' || c == '?';
}
bool isQuote(char c) { return c == '"' || c == '\''; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Splits `text` at each `separator` outside a quoted string ('' or "" inside one is a quote);
// false when a string is left open.
bool splitOutsideQuotes(std::string_view text, char separator,
                        std::vector<std::string_view>& parts) {
    // Holds the very quote that opened the string, so the other kind inside it is plain text and
    // does not close it.
    char openQuote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (openQuote) {
            if (c == openQuote) openQuote = 0;  // a doubled quote reopens at once
        } else if (isQuote(c)) {
            openQuote = c;
        } else if (c == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is added even when it is empty, so "1,2," gives three pieces and parseCommand
    // can report the third as missing.
    parts.push_back(text.substr(start));
    return openQuote == 0;
}

std::variant<ProgramUnit, Error> parseHeader(std::string_view header) {
    ProgramUnit unit;
    // front() needs at least one character, which parseCommand has made sure of. The marks then
    // come off in turn, so ":VOLT?" is left as "VOLT" with query and rooted set.
    unit.common = header.front() == '*';
    if (unit.common) header.remove_prefix(1);
    unit.query = !header.empty() && header.back() == '?';
    if (unit.query) header.remove_suffix(1);
    unit.rooted = !unit.common && !header.empty() && header.front() == ':';
    if (unit.rooted) header.remove_prefix(1);
    std::vector<std::string_view> mnemonics;
    splitOutsideQuotes(header, ':', mnemonics);  // a header holds no quotes
    if (unit.common && mnemonics.size() != 1) return kSyntaxError;
    for (std::string_view mnemonic : mnemonics) {
        // "SYST::ERR" and a lone star both leave an empty piece, which is refused before its first
        // character is read.
        if (mnemonic.empty() || !isLetter(mnemonic.front())) return kSyntaxError;
        for (char c : mnemonic)
            if (!isLetter(c) && !isDigit(c) && c != '_') return kSyntaxError;
        if (unit.common) {
            for (char c : mnemonic)
                if (!isLetter(c)) return kSyntaxError;
        }
        if (mnemonic.size() > kMnemonicLimit) return kMnemonicTooLong;
    }
    unit.mnemonics = std::move(mnemonics);
    return unit;
}

}  // namespace

std::vector<std::string_view> splitCommands(std::string_view line) {
    std::vector<std::string_view> commands;
    splitOutsideQuotes(line, ';', commands);  // an open string is the parameters' to report
    std::erase_if(commands, [](std::string_view command) { return trimmed(command).empty(); });
    return commands;
}

std::variant<ProgramUnit, Error> parseCommand(std::string_view command) {
    command = trimmed(command);
    std::size_t end = 0;
    while (end < command.size() && isHeaderCharacter(command[end])) ++end;
    if (end == 0) return kInvalidCharacter;
    if (end < command.size() && !isWhiteSpace(command[end])) return kHeaderSeparatorError;

    std::variant<ProgramUnit, Error> parsed = parseHeader(command.substr(0, end));
    // Points into `parsed` itself, so the parameters added through it are part of what is
    // returned.
    ProgramUnit* unit = std::get_if<ProgramUnit>(&parsed);
    if (!unit) return parsed;
    const std::string_view parameters = trimmed(command.substr(end));
    // Without this return, splitting the empty text would give one empty piece, and a command with
    // no parameters would be told that one is missing.
    if (parameters.empty()) return parsed;
    if (!splitOutsideQuotes(parameters, ',', unit->parameters)) return kInvalidStringData;
    for (std::string_view& parameter : unit->parameters) {
        parameter = trimmed(parameter);
        if (parameter.empty()) return kMissingParameter;
    }
    return parsed;
}

bool isMnemonic(std::string_view text, std::string_view mnemonic) {
    if (sameLetters(text, mnemonic)) return true;
    // The short form runs up to the first lower-case letter: 4 for "VOLTage", so "VOLT". A
    // mnemonic with no lower case has one form alone.
    std::size_t shortLength = 0;
    while (shortLength < mnemonic.size() && !ascii::isLower(mnemonic[shortLength])) ++shortLength;
    return sameLetters(text, mnemonic.substr(0, shortLength));
}

// The nodes are views into `pattern`, so its text must live as long as the object does.
HeaderPattern::HeaderPattern(std::string_view pattern) {
    common_ = !pattern.empty() && pattern.front() == '*';
    if (common_) pattern.remove_prefix(1);
    query_ = !pattern.empty() && pattern.back() == '?';
    if (query_) pattern.remove_suffix(1);
    std::size_t at = 0;
    while (at < pattern.size()) {
        if (pattern[at] == ':') {
            ++at;
            continue;
        }
        // "[SOURce:]VOLTage[:LEVel]" becomes SOURce optional, VOLTage required and LEVel optional;
        // the colons inside the brackets are stripped from the node.
        const bool optional = pattern[at] == '[';
        const std::size_t end = optional ? pattern.find(']', at) : pattern.find_first_of(":[", at);
        std::string_view node = pattern.substr(at, end == std::string_view::npos ? end : end - at);
        if (optional) node = node.substr(1);
        while (!node.empty() && node.front() == ':') node.remove_prefix(1);
        while (!node.empty() && node.back() == ':') node.remove_suffix(1);
        nodes_.push_back({node, optional});
        // Steps past a closing bracket, but stays on a colon or an opening bracket, which the next
        // pass has to see.
        at = end == std::string_view::npos ? pattern.size() : end + (optional ? 1 : 0);
    }
}

bool HeaderPattern::matches(const ProgramUnit& unit) const {
    return unit.common == common_ && unit.query == query_ && matchesFrom(0, unit.mnemonics, 0);
}

bool HeaderPattern::matchesFrom(std::size_t node, const std::vector<std::string_view>& mnemonics,
                                std::size_t next) const {
    if (node == nodes_.size()) return next == mnemonics.size();
    // Tries to leave the optional node out first, and uses it only if the rest then fails to
    // match. For "[SOURce:]VOLTage", "VOLT" matches with the node left out; "SOUR:VOLT" fails that
    // way and matches with it.
    if (nodes_[node].optional && matchesFrom(node + 1, mnemonics, next)) return true;
    return next < mnemonics.size() && isMnemonic(mnemonics[next], nodes_[node].mnemonic) &&
           matchesFrom(node + 1, mnemonics, next + 1);
}

}  // namespace zdroj::scpi
