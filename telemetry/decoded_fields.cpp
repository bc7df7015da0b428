#include "telemetry/decoded_fields.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string_view TextOf(const char (&text)[9]) {
    // A text ends at its NUL, and never beyond its 9 bytes.
    const void* nul = std::memchr(text, '\0', sizeof text);
    const std::size_t length = nul != nullptr
                                   ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                                   : sizeof text;
    return {text, length};
}

void AppendInteger(long value, std::string& out) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Shortest form that reads back to the same double. JSON has no infinity or
// NaN, which no decoded value can be; such a value is written as `none`.
void AppendReal(double value, std::string_view none, std::string& out) {
    if (!std::isfinite(value)) {
        out += none;
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendJsonText(std::string_view text, std::string& out) {
    out += '"';
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 0x20 || b >= 0x80) {
                out += "\\u00";
                out += kHexDigits[b >> 4];
                out += kHexDigits[b & 0x0F];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Each byte is the code point of the same value; 0x80 and above take two bytes.
void AppendUtf8(std::string_view text, std::string& out) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
}

void AppendCsvText(std::string_view text, std::string& out) {
    std::string utf8;
    AppendUtf8(text, utf8);
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (const char c : utf8) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

bool IsArray(FieldKind kind) {
    return kind == FieldKind::U16Array || kind == FieldKind::DoubleArray;
}

// One number of a field: element `index` of an array, the value itself otherwise.
void AppendNumber(const DecodedField& field, const DecodedTelemetry& d, std::size_t index,
                  std::string_view none, std::string& out) {
    switch (field.kind) {
    case FieldKind::U8:
        AppendInteger(d.*field.u8, out);
        break;
    case FieldKind::U16:
        AppendInteger(d.*field.u16, out);
        break;
    case FieldKind::I16:
        AppendInteger(d.*field.i16, out);
        break;
    case FieldKind::Double:
        AppendReal(d.*field.real, none, out);
        break;
    case FieldKind::U16Array:
        AppendInteger((d.*field.u16Array)[index], out);
        break;
    case FieldKind::DoubleArray:
        AppendReal((d.*field.realArray)[index], none, out);
        break;
    case FieldKind::Text:
        break;
    }
}

void AppendFieldJson(const DecodedField& field, const DecodedTelemetry& d, std::string& out) {
    if (field.kind == FieldKind::Text) {
        AppendJsonText(TextOf(d.*field.text), out);
    } else if (IsArray(field.kind)) {
        out += '[';
        for (std::size_t i = kFirstModeIndex; i <= kLastModeIndex; ++i) {
            if (i != kFirstModeIndex) {
                out += ',';
            }
            AppendNumber(field, d, i, "null", out);
        }
        out += ']';
    } else {
        AppendNumber(field, d, 0, "null", out);
    }
}

} // namespace

std::string DecodedFieldJson(const DecodedField& field, const DecodedTelemetry& decoded) {
    std::string out;
    AppendFieldJson(field, decoded, out);
    return out;
}

std::string DecodedTelemetryJson(const DecodedTelemetry& decoded) {
    std::string out;
    out.reserve(2048);
    out += '{';
    for (const auto& field : kDecodedFields) {
        if (&field != &kDecodedFields.front()) {
            out += ',';
        }
        out += '"';
        out += field.name;
        out += "\":";
        AppendFieldJson(field, decoded, out);
    }
    out += '}';
    return out;
}

void DecodedTelemetryCsvHeader(std::string& line) {
    bool first = true;
    for (const auto& field : kDecodedFields) {
        const std::size_t count = IsArray(field.kind) ? kLastModeIndex : 1;
        for (std::size_t i = kFirstModeIndex; i <= count; ++i) {
            if (!first) {
                line += ',';
            }
            first = false;
            line += field.name;
            if (IsArray(field.kind)) {
                AppendInteger(static_cast<long>(i), line);
            }
        }
    }
    line += "\r\n";
}

void DecodedTelemetryCsvRow(const DecodedTelemetry& decoded, std::string& line) {
    bool first = true;
    for (const auto& field : kDecodedFields) {
        const std::size_t count = IsArray(field.kind) ? kLastModeIndex : 1;
        for (std::size_t i = kFirstModeIndex; i <= count; ++i) {
            if (!first) {
                line += ',';
            }
            first = false;
            if (field.kind == FieldKind::Text) {
                AppendCsvText(TextOf(decoded.*field.text), line);
            } else {
                AppendNumber(field, decoded, i, "", line);
            }
        }
    }
    line += "\r\n";
}
