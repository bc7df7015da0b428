// Reading EV's transcript in tests: one JSON object a line, parsed into
// values, and the lookups the tests make on them.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// A JSON value: null, bool, number, string, array or object.
struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;

    bool Has(const std::string& key) const { return object.count(key) != 0; }
    const Json& operator[](const std::string& key) const {
        static const Json none;
        auto it = object.find(key);
        return it == object.end() ? none : it->second;
    }
    const Json& operator[](std::size_t i) const { return array.at(i); }
    std::size_t size() const { return array.size(); }
    int Int() const { return static_cast<int>(number); }
    const std::string& Str() const { return string; }
};

class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : s_(text) {}
    // False when the text is not one JSON value.
    bool Parse(Json& out) {
        if (!Value(out)) {
            return false;
        }
        Blank();
        return i_ == s_.size();
    }

  private:
    void Blank() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t')) {
            ++i_;
        }
    }
    bool Literal(const char* word) {
        const std::string w = word;
        if (s_.compare(i_, w.size(), w) != 0) {
            return false;
        }
        i_ += w.size();
        return true;
    }
    bool String(std::string& out) {
        if (s_[i_] != '"') {
            return false;
        }
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c == '\\') {
                if (i_ >= s_.size()) {
                    return false;
                }
                const char e = s_[i_++];
                if (e == 'n') {
                    c = '\n';
                } else if (e == 'u') {
                    c = static_cast<char>(std::stoi(s_.substr(i_, 4), nullptr, 16));
                    i_ += 4;
                } else {
                    c = e;
                }
            }
            out += c;
        }
        if (i_ >= s_.size()) {
            return false;
        }
        ++i_;
        return true;
    }
    bool Value(Json& v) {
        Blank();
        if (i_ >= s_.size()) {
            return false;
        }
        const char c = s_[i_];
        if (c == '{') {
            v.type = Json::Type::Object;
            ++i_;
            Blank();
            if (s_[i_] == '}') {
                ++i_;
                return true;
            }
            for (;;) {
                Blank();
                std::string key;
                if (!String(key)) {
                    return false;
                }
                Blank();
                if (s_[i_++] != ':' || !Value(v.object[key])) {
                    return false;
                }
                Blank();
                if (s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return s_[i_++] == '}';
            }
        }
        if (c == '[') {
            v.type = Json::Type::Array;
            ++i_;
            Blank();
            if (s_[i_] == ']') {
                ++i_;
                return true;
            }
            for (;;) {
                v.array.emplace_back();
                if (!Value(v.array.back())) {
                    return false;
                }
                Blank();
                if (s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return s_[i_++] == ']';
            }
        }
        if (c == '"') {
            v.type = Json::Type::String;
            return String(v.string);
        }
        if (Literal("true")) {
            v.type = Json::Type::Bool;
            v.boolean = true;
            return true;
        }
        if (Literal("false")) {
            v.type = Json::Type::Bool;
            return true;
        }
        if (Literal("null")) {
            return true;
        }
        std::size_t used = 0;
        try {
            v.number = std::stod(s_.substr(i_), &used);
        } catch (...) {
            return false;
        }
        v.type = Json::Type::Number;
        i_ += used;
        return true;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// The transcript's events in order; a line that is not JSON is kept as an
// event "unparsed" with the line as its text.
class Transcript {
  public:
    Transcript() = default;
    explicit Transcript(const std::string& text) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            Add(line);
        }
    }
    void Add(const std::string& line) {
        Json j;
        if (!JsonReader(line).Parse(j) || j.type != Json::Type::Object) {
            j = Json{};
            j.type = Json::Type::Object;
            j.object["event"].type = Json::Type::String;
            j.object["event"].string = "unparsed";
            j.object["text"].type = Json::Type::String;
            j.object["text"].string = line;
        }
        events.push_back(std::move(j));
    }

    // Every event of that name, in order.
    std::vector<const Json*> All(const std::string& name) const {
        std::vector<const Json*> out;
        for (const Json& e : events) {
            if (e["event"].Str() == name) {
                out.push_back(&e);
            }
        }
        return out;
    }
    // The last event of that name before the first event of `before` (or
    // at all when empty); nullptr when there is none.
    const Json* Last(const std::string& name, const std::string& before = "") const {
        const Json* found = nullptr;
        for (const Json& e : events) {
            if (!before.empty() && e["event"].Str() == before) {
                break;
            }
            if (e["event"].Str() == name) {
                found = &e;
            }
        }
        return found;
    }
    // Index of the first event of that name at or after `from`; events.size() when none.
    std::size_t Find(const std::string& name, std::size_t from = 0) const {
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i]["event"].Str() == name) {
                return i;
            }
        }
        return events.size();
    }
    // The message boxes shown, as "caption | text".
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const Json* e : All("messagebox")) {
            out.push_back((*e)["caption"].Str() + " | " + (*e)["text"].Str());
        }
        return out;
    }

    std::vector<Json> events;
};

// An item of a "menu" event, by command id (a null value when absent).
inline const Json& MenuItem(const Json& menuEvent, int id) {
    static const Json none;
    for (const Json& item : menuEvent["items"].array) {
        if (item["id"].Int() == id) {
            return item;
        }
    }
    return none;
}

// A control of a "dialog" event, by id.
inline const Json& Control(const Json& dialogEvent, int id) {
    static const Json none;
    for (const Json& c : dialogEvent["controls"].array) {
        if (c["id"].Int() == id) {
            return c;
        }
    }
    return none;
}
