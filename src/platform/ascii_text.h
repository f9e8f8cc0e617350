// Character classes and case folding for protocol text, port names and
// files: ASCII only, never through the C library's locale. The window sets
// the user's locale, and under tr_TR toupper('i') is not 'I'.
#pragma once

#include <string>

namespace plat {

constexpr bool AsciiIsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool AsciiIsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool AsciiIsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool AsciiIsAlpha(char c) { return AsciiIsUpper(c) || AsciiIsLower(c); }
constexpr bool AsciiIsXDigit(char c) { return AsciiIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Space, TAB, CR, LF, VT, FF.
constexpr bool AsciiIsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr char AsciiUpper(char c) { return AsciiIsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return AsciiIsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
// Value of a hexadecimal digit, -1 for any other character.
constexpr int AsciiHexValue(char c) {
    return AsciiIsDigit(c)          ? c - '0'
           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                    : -1;
}

// The text with each control character (C0 and DEL) as '?': safe to put in
// a log line or a dialog whatever a file or a device held.
inline std::string AsciiPrintable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

}  // namespace plat
