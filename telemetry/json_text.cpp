/*
 * Turns raw bytes into JSON strings or CSV cells in a buffer the caller has sized for the worst
 * case; the returned end, with no terminator written, tells how much was used.
 */
#include "telemetry/json_text.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsControl(unsigned char b) {
    return b < 0x20 || b == 0x7F;
}

} // namespace

char* WriteJsonString(std::string_view text, char* out) {
    *out++ = '"';
    for (const char c : text) {
        // Unsigned, since a negative char would miss the 0x80 test and spoil the digit index.
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            *out++ = '\\';
            *out++ = c;
        } else if (b == '\n') {
            *out++ = '\\';
            *out++ = 'n';
        } else if (IsControl(b) || b >= 0x80) {
            *out++ = '\\';
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = kHexDigits[b >> 4];
            *out++ = kHexDigits[b & 0x0F];
        } else {
            *out++ = c;
        }
    }
    *out++ = '"';
    return out;
}

void AppendJsonString(std::string_view text, std::string& out) {
    const std::size_t at = out.size();
    // Room for the worst case, trimmed below; text must not view out, whose buffer may move here.
    out.resize(at + MaxJsonStringSize(text.size()));
    char* end = WriteJsonString(text, out.data() + at);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

char* WriteCsvText(std::string_view text, char* out) {
    // The opening quote precedes the text, so a first pass decides on it.
    bool quoted = false;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        quoted = quoted || b == ',' || b == '"' || IsControl(b);
    }
    if (quoted) {
        *out++ = '"';
    }
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
        if (b >= 0x80) {
            *out++ = static_cast<char>(0xC0 | b >> 6);
            *out++ = static_cast<char>(0x80 | (b & 0x3F));
            continue;
        }
        // Any quote has already set quoted, so doubling needs no further test.
        if (b == '"') {
            *out++ = '"';
        }
        *out++ = c;
    }
    if (quoted) {
        *out++ = '"';
    }
    return out;
}
