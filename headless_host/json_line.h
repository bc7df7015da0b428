// One JSON object, built field by field, for the scripted host's transcript.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win {

// The text as a JSON string. Bytes outside printable ASCII are written as
// \u00XX, so any byte the program draws stays readable.
std::string JsonString(std::string_view text);

class JsonObject {
  public:
    JsonObject& Str(const char* key, std::string_view value);
    JsonObject& Int(const char* key, long long value);
    JsonObject& Bool(const char* key, bool value);
    // A value that is JSON already (an array or an object).
    JsonObject& Raw(const char* key, std::string_view json);
    std::string Text() const { return "{" + body_ + "}"; }

  private:
    void Key(const char* key);
    std::string body_;
};

// A JSON array of values that are JSON already.
std::string JsonArray(const std::vector<std::string>& values);
std::string JsonStrings(const std::vector<std::string>& texts);

} // namespace win
