#pragma once

#include <string_view>

// The character classes and the case of SCPI's grammar, which is ASCII: a byte above 127 is no
// letter, digit or space, whatever the C library's locale holds.
namespace zdroj::scpi::ascii {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || isLower(c); }
// SCPI's white space: every byte up to the space but the newline, which ends the line.
constexpr bool isWhiteSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }
// A visible character: neither white space nor a control or a byte above 127.
constexpr bool isVisible(char c) { return c > ' ' && c <= '~'; }
constexpr char upper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The same letters, each in either case.
constexpr bool sameLetters(std::string_view text, std::string_view other) {
    if (text.size() != other.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (upper(text[i]) != upper(other[i])) return false;
    return true;
}

}  // namespace zdroj::scpi::ascii
