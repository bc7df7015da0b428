#include "telemetry/decoded_fields.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "telemetry/json_text.h"

namespace {

constexpr std::size_t kTextLength = 8;
// "-32768", and the longest shortest form of a double.
constexpr std::size_t kMaxIntegerSize = 6;
constexpr std::size_t kMaxRealSize = 24;
constexpr std::size_t kModeCount = kLastModeIndex - kFirstModeIndex + 1;

bool IsArray(FieldKind kind) {
    return kind == FieldKind::U16Array || kind == FieldKind::DoubleArray;
}

char* WriteInteger(int value, char* out) {
    return std::to_chars(out, out + kMaxIntegerSize, value).ptr;
}

// Shortest form that reads back to the same double; `none` for what JSON
// cannot hold (no decoded value is infinite or NaN).
char* WriteReal(double value, std::string_view none, char* out) {
    if (!std::isfinite(value)) {
        std::memcpy(out, none.data(), none.size());
        return out + none.size();
    }
    return std::to_chars(out, out + kMaxRealSize, value).ptr;
}

// One number of a field: element `index` of an array, the value itself otherwise.
char* WriteNumber(const DecodedField& field, const DecodedTelemetry& d, std::size_t index,
                  std::string_view none, char* out) {
    switch (field.kind) {
    case FieldKind::U8:
        return WriteInteger(d.*field.u8, out);
    case FieldKind::U16:
        return WriteInteger(d.*field.u16, out);
    case FieldKind::I16:
        return WriteInteger(d.*field.i16, out);
    case FieldKind::Double:
        return WriteReal(d.*field.real, none, out);
    case FieldKind::U16Array:
        return WriteInteger((d.*field.u16Array)[index], out);
    case FieldKind::DoubleArray:
        return WriteReal((d.*field.realArray)[index], none, out);
    case FieldKind::Text:
        break;
    }
    return out;
}

// A text of plain characters is copied as it stands; anything else is escaped.
bool IsPlain(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') {
            return false;
        }
    }
    return true;
}

char* WriteFieldJson(const DecodedField& field, const DecodedTelemetry& d, char* out) {
    if (field.kind == FieldKind::Text) {
        const std::string_view text = DecodedText(d.*field.text);
        if (IsPlain(text)) {
            *out++ = '"';
            std::memcpy(out, text.data(), text.size());
            out += text.size();
            *out++ = '"';
            return out;
        }
        return WriteJsonString(text, out);
    }
    if (!IsArray(field.kind)) {
        return WriteNumber(field, d, 0, "null", out);
    }
    *out++ = '[';
    for (std::size_t i = kFirstModeIndex; i <= kLastModeIndex; ++i) {
        if (i != kFirstModeIndex) {
            *out++ = ',';
        }
        out = WriteNumber(field, d, i, "null", out);
    }
    *out++ = ']';
    return out;
}

std::size_t MaxJsonValueSize(FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return MaxJsonStringSize(kTextLength);
    case FieldKind::U16Array:
        return 2 + kModeCount * (kMaxIntegerSize + 1);
    case FieldKind::DoubleArray:
        return 2 + kModeCount * (kMaxRealSize + 1);
    case FieldKind::Double:
        return kMaxRealSize;
    default:
        return kMaxIntegerSize;
    }
}

std::string ValidNames() {
    std::string names;
    for (const auto& field : kDecodedFields) {
        names += names.empty() ? "" : ", ";
        names += field.name;
    }
    return names;
}

} // namespace

std::string_view DecodedText(const char (&text)[9]) {
    for (const char c : text) {
        if (c != '\0') {
            return {text, kTextLength};
        }
    }
    return {};
}

FieldSelection AllDecodedFields() {
    FieldSelection all;
    for (const auto& field : kDecodedFields) {
        all.fields.push_back(&field);
    }
    return all;
}

bool ParseFieldList(std::string_view list, FieldSelection& selection, std::string& error) {
    FieldSelection parsed;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string_view::npos) {
            comma = list.size();
        }
        const std::string_view name = list.substr(at, comma - at);
        at = comma + 1;
        const DecodedField* found = nullptr;
        for (const auto& field : kDecodedFields) {
            if (name == field.name) {
                found = &field;
            }
        }
        if (found == nullptr) {
            error = (name.empty() ? std::string("an empty field name")
                                  : "unknown field '" + std::string(name) + "'") +
                    "; the fields are: " + ValidNames();
            return false;
        }
        for (const DecodedField* f : parsed.fields) {
            if (f == found) {
                error = "field '" + std::string(name) + "' is named twice";
                return false;
            }
        }
        parsed.fields.push_back(found);
    }
    selection = std::move(parsed);
    return true;
}

DecodedJsonWriter::DecodedJsonWriter(const FieldSelection& selection)
    : fields_(selection.fields) {
    maxSize_ = 2;
    for (const DecodedField* field : fields_) {
        keys_.push_back((keys_.empty() ? "{\"" : ",\"") + std::string(field->name) + "\":");
        maxSize_ += keys_.back().size() + MaxJsonValueSize(field->kind);
    }
}

char* DecodedJsonWriter::Write(const DecodedTelemetry& decoded, char* out) const {
    if (fields_.empty()) {
        *out++ = '{';
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        std::memcpy(out, keys_[i].data(), keys_[i].size());
        out = WriteFieldJson(*fields_[i], decoded, out + keys_[i].size());
    }
    *out++ = '}';
    return out;
}

DecodedCsvWriter::DecodedCsvWriter(const FieldSelection& selection) : fields_(selection.fields) {
    for (const DecodedField* field : fields_) {
        maxSize_ += field->kind == FieldKind::Text ? MaxCsvTextSize(kTextLength) + 1
                    : IsArray(field->kind)         ? kModeCount * (kMaxRealSize + 1)
                                                   : kMaxRealSize + 1;
    }
}

void DecodedCsvWriter::Header(std::string& line) const {
    bool first = true;
    for (const DecodedField* field : fields_) {
        const std::size_t last = IsArray(field->kind) ? kLastModeIndex : kFirstModeIndex;
        for (std::size_t i = kFirstModeIndex; i <= last; ++i) {
            line += first ? "" : ",";
            first = false;
            line += field->name;
            if (IsArray(field->kind)) {
                line += std::to_string(i);
            }
        }
    }
}

char* DecodedCsvWriter::Write(const DecodedTelemetry& decoded, char* out) const {
    bool first = true;
    for (const DecodedField* field : fields_) {
        if (field->kind == FieldKind::Text) {
            if (!first) {
                *out++ = ',';
            }
            first = false;
            out = WriteCsvText(DecodedText(decoded.*field->text), out);
            continue;
        }
        const std::size_t last = IsArray(field->kind) ? kLastModeIndex : kFirstModeIndex;
        for (std::size_t i = kFirstModeIndex; i <= last; ++i) {
            if (!first) {
                *out++ = ',';
            }
            first = false;
            out = WriteNumber(*field, decoded, i, "", out);
        }
    }
    return out;
}

std::string DecodedFieldJson(const DecodedField& field, const DecodedTelemetry& decoded) {
    std::string out(MaxJsonValueSize(field.kind), '\0');
    out.resize(static_cast<std::size_t>(WriteFieldJson(field, decoded, out.data()) - out.data()));
    return out;
}

std::string DecodedTelemetryJson(const DecodedTelemetry& decoded) {
    static const DecodedJsonWriter writer(AllDecodedFields());
    std::string out(writer.MaxSize(), '\0');
    out.resize(static_cast<std::size_t>(writer.Write(decoded, out.data()) - out.data()));
    return out;
}

void DecodedTelemetryCsvHeader(std::string& line) {
    DecodedCsvWriter(AllDecodedFields()).Header(line);
    line += "\r\n";
}

void DecodedTelemetryCsvRow(const DecodedTelemetry& decoded, std::string& line) {
    static const DecodedCsvWriter writer(AllDecodedFields());
    const std::size_t at = line.size();
    line.resize(at + writer.MaxSize() + 2);
    char* end = writer.Write(decoded, line.data() + at);
    *end++ = '\r';
    *end++ = '\n';
    line.resize(static_cast<std::size_t>(end - line.data()));
}
