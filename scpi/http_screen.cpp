/*
 * Tells HTTP traffic from SCPI by the shape of its lines. The screen gathers bytes into a line
 * across calls and, at each line end, tests what it has as a request line or a header line. The
 * first line that fits shuts the screen for good, and a line whose end has not come yet is not
 * judged.
 */
#include "scpi/http_screen.h"

#include <algorithm>

#include "scpi/ascii.h"

namespace zdroj::scpi {

namespace {

// RFC 9110's tchar: the characters of a method and of a field name.
bool isTokenCharacter(char c) {
    return ascii::isLetter(c) || ascii::isDigit(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

// An absolute URI's scheme and colon ("http:"), or the host and port a CONNECT names.
bool startsWithScheme(std::string_view target) {
    const std::size_t colon = target.find(':');
    // The colon checks come first, so an empty target is never indexed. In "http:" the colon is at
    // 4 and the four letters before it pass.
    if (colon == 0 || colon == std::string_view::npos || !ascii::isLetter(target[0])) return false;
    return std::all_of(target.begin(), target.begin() + colon, [](char c) {
        return ascii::isLetter(c) || ascii::isDigit(c) || c == '+' || c == '-' || c == '.';
    });
}

bool isRequestTarget(std::string_view target) {
    return target == "*" || target.starts_with('/') || startsWithScheme(target);
}

bool isHttp1Version(std::string_view version) {
    return version.size() == 8 && ascii::sameLetters(version.substr(0, 7), "HTTP/1.") &&
           ascii::isDigit(version[7]);
}

}  // namespace

bool isHttpRequestLine(std::string_view line) {
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    // Fewer than two spaces cannot part method, target and version, and with a single space the
    // length computed next would wrap below zero.
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return false;
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    return isToken(line.substr(0, firstSpace)) && !target.empty() &&
           target.find(' ') == std::string_view::npos && isRequestTarget(target) &&
           isHttp1Version(line.substr(lastSpace + 1));
}

bool isHttpHeaderLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon + 1 >= line.size()) return false;
    return isToken(line.substr(0, colon)) && (line[colon + 1] == ' ' || line[colon + 1] == '\t');
}

bool HttpScreen::passes(std::string_view bytes) {
    for (const char c : bytes) {
        if (http_) break;
        if (c != '\n' && c != '\r') {
            // Character 4097 marks the line as overrun: it and the rest are dropped, and the line
            // goes untested until its end resets the flag.
            if (line_.size() == kLineLimit) overrun_ = true;
            if (!overrun_) line_.push_back(c);
            continue;
        }
        // The empty line between a CR and its LF is neither.
        if (!overrun_) http_ = isHttpRequestLine(line_) || isHttpHeaderLine(line_);
        line_.clear();
        overrun_ = false;
    }
    return !http_;
}

}  // namespace zdroj::scpi
