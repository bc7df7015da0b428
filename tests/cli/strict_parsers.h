// Strict readers of what evtool prints, as an outside program would read it:
// JSON by RFC 8259 (a string's code points U+0000 to U+00FF come back as the
// bytes of the same value, anything above is refused) and CSV by RFC 4180
// (CRLF lines, quoted cells with doubled quotes). A reader that finds
// anything outside its grammar fails, so that output it would not take shows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text; // a string's bytes, or a number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members; // in order

    // The member named `name`, or nullptr.
    const JsonValue* Find(const std::string& name) const;
};

// Parses one JSON text. False, with `error` saying where, on anything that is
// not JSON (duplicate member names included).
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);

// Parses CSV text into rows of cells. False on a line not ended by CRLF, a
// stray quote or an unterminated quoted cell.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows,
              std::string& error);

// The Latin-1 bytes of UTF-8 text whose code points are all below U+0100;
// false for anything else.
bool Utf8ToLatin1(const std::string& utf8, std::string& bytes);
