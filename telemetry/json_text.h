// The one way every machine-readable output writes a text: each byte is the
// code point of the same value (so no byte is lost and 0x80 to 0xFF read back
// as Latin-1), escaped as \n, \", \\ or \u00XX and plain otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most bytes a JSON string of `length` bytes can take, quotes included.
constexpr std::size_t MaxJsonStringSize(std::size_t length) {
    return 2 + 6 * length;
}

// Writes `text` as a JSON string at `out` (room for MaxJsonStringSize bytes);
// returns the end.
char* WriteJsonString(std::string_view text, char* out);
void AppendJsonString(std::string_view text, std::string& out);

// The most bytes a CSV cell of `length` bytes can take.
constexpr std::size_t MaxCsvTextSize(std::size_t length) {
    return 2 + 4 * length;
}

// Writes `text` as one CSV cell in UTF-8 (each byte the code point of the
// same value), quoted with its quotes doubled when it holds a comma, a quote
// or any control character; returns the end.
char* WriteCsvText(std::string_view text, char* out);
