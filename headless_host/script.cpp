/*
 * Turns the text of a script into a list of steps, and turns key codes and button ids back into
 * the names that scripts use. ParseScript goes line by line: Tokenize cuts the line into words and
 * keeps its source, then ParseLine picks the step's kind from the first word and fills the fields
 * that kind uses. Parsing ends at the first bad line; the helpers give only the reason, and
 * ParseScript puts the line number in front. The key and button tables serve both directions, so
 * the order of their rows matters.
 */
#include "headless_host/script.h"

#include <cctype>
#include <charconv>
#include <sstream>

#include "platform/keyboard.h"
#include "platform/message_box.h"

namespace win {

namespace {

// The quotes are gone from text, so quoted keeps the difference they made: 105 can be an id where
// "105" is a text, and "cancel" can be a path.
struct Token {
    std::string text;
    bool quoted = false;
};

struct KeyRow {
    const char* name;
    UINT vk;
};
// Any row's name is accepted on reading, but KeyName writes the first row with the code: Prior is
// read as VK_PRIOR and written as PageUp. A new alias belongs after the preferred name.
constexpr KeyRow kKeys[] = {
    {"PageUp", VK_PRIOR}, {"Prior", VK_PRIOR},   {"PageDown", VK_NEXT},  {"Next", VK_NEXT},
    {"Enter", VK_RETURN}, {"Return", VK_RETURN}, {"Escape", VK_ESCAPE},  {"Esc", VK_ESCAPE},
    {"Tab", VK_TAB},      {"Space", VK_SPACE},   {"Backspace", VK_BACK}, {"Home", VK_HOME},
    {"End", VK_END},      {"Left", VK_LEFT},     {"Right", VK_RIGHT},    {"Up", VK_UP},
    {"Down", VK_DOWN},
};

struct ButtonRow {
    const char* name;
    int id;
};
constexpr ButtonRow kButtons[] = {
    {"Ok", IDOK},         {"Cancel", IDCANCEL}, {"Abort", IDABORT}, {"Retry", IDRETRY},
    {"Ignore", IDIGNORE}, {"Yes", IDYES},       {"No", IDNO},
};

// Compares byte by byte without regard to case. The casts are needed because tolower is undefined
// for negative char values.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Takes the whole text as a decimal number from 0 to the largest int. "12" passes; "12a" fails
// because the parse ends early, "+5" because from_chars takes no plus sign, "-3" by the last test,
// and a number too big for int by ec.
bool ParseNumber(const std::string& text, int& value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && value >= 0;
}

// Words split at blanks; "..." keeps blanks, with \" and \\ inside; a word
// that begins with # starts a comment.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& source,
              std::string& error) {
    std::size_t i = 0;
    std::size_t end = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // Tested only where a word begins, so a#b is one word and a # inside quotes is plain text.
        if (c == '#') {
            break;
        }
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i++];
                // A backslash escapes only a quote or another backslash. Before anything else it
                // stays in the text, so "C:\dir" needs no doubling.
                if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    t.text += line[i++];
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    t.text += d;
                }
            }
            if (!closed) {
                error = "a quoted text is not closed";
                return false;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
                t.text += line[i++];
            }
        }
        // Marks the end of the last word, so that source loses the comment and the blanks before
        // it: "  key Enter  # go" gives "key Enter". A line without words leaves end at 0 and
        // source empty.
        end = i;
        tokens.push_back(std::move(t));
    }
    source = line.substr(0, end);
    const std::size_t first = source.find_first_not_of(" \t");
    source = first == std::string::npos ? std::string() : source.substr(first);
    return true;
}

// Peels modifiers off the left until no separating plus is left, then looks up the rest.
// Shift+Ctrl+F5 sets two bits and leaves F5; the modifiers may come in any order.
bool ParseKey(const std::string& text, ScriptStep& step, std::string& error) {
    std::string rest = text;
    for (;;) {
        const std::size_t plus = rest.find('+');
        // A plus at the very end separates nothing, so "Ctrl+" is reported as an unknown key.
        if (plus == std::string::npos || plus + 1 == rest.size()) {
            break;
        }
        const std::string mod = rest.substr(0, plus);
        if (SameText(mod, "Shift")) {
            step.modifiers |= kKeyShift;
        } else if (SameText(mod, "Ctrl") || SameText(mod, "Control")) {
            step.modifiers |= kKeyCtrl;
        } else if (SameText(mod, "Alt")) {
            step.modifiers |= kKeyAlt;
        } else {
            error = "unknown modifier '" + mod + "' (Shift, Ctrl or Alt)";
            return false;
        }
        rest = rest.substr(plus + 1);
    }
    for (const KeyRow& k : kKeys) {
        if (SameText(rest, k.name)) {
            step.number = static_cast<int>(k.vk);
            return true;
        }
    }
    // The virtual key of a letter or digit is its uppercase ASCII code, so both a and A give 65.
    if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
        step.number = std::toupper(static_cast<unsigned char>(rest[0]));
        return true;
    }
    int f = 0;
    // A lone F has been taken as a letter above. F5 gives VK_F1 + 4; F0 and F13 fall through to
    // the error.
    if (rest.size() >= 2 && (rest[0] == 'F' || rest[0] == 'f') && ParseNumber(rest.substr(1), f) &&
        f >= 1 && f <= 12) {
        step.number = static_cast<int>(VK_F1) + f - 1;
        return true;
    }
    error = "unknown key '" + rest + "'";
    return false;
}

// Needs at least one word, which ParseScript ensures by skipping empty lines. Verbs must match in
// case, unlike key and button names. On false the step may be half filled, and the caller drops
// it.
bool ParseLine(const std::vector<Token>& t, ScriptStep& step, std::string& error) {
    using Kind = ScriptStep::Kind;
    const std::string& verb = t[0].text;
    // The count n includes the verb itself, so 2 means one argument.
    const auto want = [&](std::size_t n, const char* usage) {
        if (t.size() != n) {
            error = std::string("usage: ") + usage;
            return false;
        }
        return true;
    };
    if (verb == "menu" || verb == "command") {
        const char* usage = verb == "menu" ? "menu TEXT|ID" : "command ID";
        if (!want(2, usage)) {
            return false;
        }
        step.kind = Kind::Menu;
        if (!t[1].quoted && ParseNumber(t[1].text, step.id)) {
            return true;
        }
        if (verb == "command") {
            error = "command needs a number: " + std::string(usage);
            return false;
        }
        step.text = t[1].text;
        return true;
    }
    if (verb == "key") {
        step.kind = Kind::Key;
        return want(2, "key [Shift+][Ctrl+][Alt+]KEY") && ParseKey(t[1].text, step, error);
    }
    if (verb == "press") {
        if (!want(2, "press TEXT|ID")) {
            return false;
        }
        step.kind = Kind::Press;
        if (t[1].quoted || !ParseNumber(t[1].text, step.id)) {
            step.text = t[1].text;
        }
        return true;
    }
    if (verb == "choose") {
        if (!want(3, "choose ID TEXT")) {
            return false;
        }
        step.kind = Kind::Choose;
        step.text = t[2].text;
        if (!ParseNumber(t[1].text, step.id)) {
            error = "choose needs the combo box's id: choose ID TEXT";
            return false;
        }
        return true;
    }
    if (verb == "answer") {
        if (!want(2, "answer Ok|Cancel|Yes|No|Abort|Retry|Ignore")) {
            return false;
        }
        step.kind = Kind::Answer;
        for (const ButtonRow& b : kButtons) {
            if (SameText(t[1].text, b.name)) {
                step.number = b.id;
                return true;
            }
        }
        error = "unknown button '" + t[1].text + "' (Ok, Cancel, Yes, No, Abort, Retry, Ignore)";
        return false;
    }
    if (verb == "file") {
        step.kind = Kind::File;
        // Only the bare word cancels; a file that is really named cancel can be given in quotes.
        if (t.size() == 2 && !t[1].quoted && t[1].text == "cancel") {
            step.chosen = false;
            return true;
        }
        if (t.size() == 3 && t[2].text == "decline") {
            step.confirm = false;
        } else if (!want(2, "file PATH [decline] | file cancel")) {
            return false;
        }
        step.text = t[1].text;
        return true;
    }
    if (verb == "wait") {
        if (!want(3, "wait frames N | wait ms N")) {
            return false;
        }
        if (t[1].text == "frames") {
            step.kind = Kind::WaitFrames;
        } else if (t[1].text == "ms") {
            step.kind = Kind::WaitMs;
        } else {
            error = "usage: wait frames N | wait ms N";
            return false;
        }
        if (!ParseNumber(t[2].text, step.number)) {
            error = "wait needs a count: wait frames N | wait ms N";
            return false;
        }
        return true;
    }
    if (verb == "show") {
        if (!want(2, "show screen|ops|menu|title|dialog|frames")) {
            return false;
        }
        // ScriptHost::Show treats a word it has no branch for as ops, so a word added here needs a
        // branch there too.
        static constexpr const char* kWhat[] = {"screen", "ops",    "menu",
                                                "title",  "dialog", "frames"};
        for (const char* w : kWhat) {
            if (t[1].text == w) {
                step.kind = Kind::Show;
                step.text = w;
                return true;
            }
        }
        error = "usage: show screen|ops|menu|title|dialog|frames";
        return false;
    }
    if (verb == "close") {
        step.kind = Kind::Close;
        return want(1, "close");
    }
    if (verb == "timeout") {
        step.kind = Kind::Timeout;
        if (!want(2, "timeout MS") || !ParseNumber(t[1].text, step.number)) {
            error = "usage: timeout MS";
            return false;
        }
        return true;
    }
    error = "unknown action '" + verb + "'";
    return false;
}

} // namespace

// Appends to steps without clearing it, and on failure the steps before the bad line remain there.
// Blank and comment lines yield no step but are counted, so line numbers match the script.
bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<Token> tokens;
        ScriptStep step;
        std::string why;
        if (!Tokenize(line, tokens, step.source, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (tokens.empty()) {
            continue;
        }
        step.line = number;
        if (!ParseLine(tokens, step, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

// Writes modifiers in a fixed order, whatever the script's own: Alt+Shift+pageup comes out as
// Shift+Alt+PageUp.
std::string KeyName(UINT virtualKey, unsigned modifiers) {
    std::string name;
    if (modifiers & kKeyShift) {
        name += "Shift+";
    }
    if (modifiers & kKeyCtrl) {
        name += "Ctrl+";
    }
    if (modifiers & kKeyAlt) {
        name += "Alt+";
    }
    for (const KeyRow& k : kKeys) {
        if (k.vk == virtualKey) {
            return name + k.name; // the first name of each key is the one written
        }
    }
    if (virtualKey >= VK_F1 && virtualKey < VK_F1 + 12) {
        return name + "F" + std::to_string(virtualKey - VK_F1 + 1);
    }
    // What remains is taken as a letter or digit, whose code is its character. ParseKey yields no
    // other codes.
    return name + static_cast<char>(virtualKey);
}

const char* ButtonName(int id) {
    for (const ButtonRow& b : kButtons) {
        if (b.id == id) {
            return b.name;
        }
    }
    return "?";
}

} // namespace win
