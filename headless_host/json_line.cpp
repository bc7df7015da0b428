/*
 * Builds JSON text by appending to strings. The JsonObject setters write the key through Key, then
 * the value, and return the object so that calls chain. Str and JsonStrings quote their text
 * through JsonString, while Raw and JsonArray take text that must already be JSON.
 */
#include "headless_host/json_line.h"

#include <cstdio>

namespace win {

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, a byte above 0x7F would otherwise be negative and print as eight
        // hex digits, too many for esc.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        }
    }
    return out + "\"";
}

void JsonObject::Key(const char* key) {
    // An empty body marks the first member, which takes no comma.
    if (!body_.empty()) {
        body_ += ',';
    }
    body_ += JsonString(key);
    body_ += ':';
}

JsonObject& JsonObject::Str(const char* key, std::string_view value) {
    Key(key);
    body_ += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Int(const char* key, long long value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Bool(const char* key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Raw(const char* key, std::string_view json) {
    Key(key);
    body_ += json;
    return *this;
}

// Elements go in as they are: the texts 1 and 2 give [1,2], and an empty vector gives [].
std::string JsonArray(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += values[i];
    }
    return out + "]";
}

std::string JsonStrings(const std::vector<std::string>& texts) {
    std::vector<std::string> values;
    values.reserve(texts.size());
    for (const std::string& t : texts) {
        values.push_back(JsonString(t));
    }
    return JsonArray(values);
}

} // namespace win
