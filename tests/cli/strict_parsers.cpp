/*
 * Reads JSON and CSV text strictly by moving a byte offset forward over the input and stopping at
 * the first thing outside the grammar. For JSON, ParseJson sets up a reader whose Document calls
 * Value, which picks a routine from the next byte; objects and arrays call Value again for what
 * they hold. These routines share the offset and one error text, and on success leave the offset
 * just past what they took. Strings are gathered as UTF-8 and turned into single bytes by
 * Utf8ToLatin1. ParseCsv is a separate loop with an offset of its own.
 */
#include "tests/cli/strict_parsers.h"

#include <cstdlib>

namespace {

class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    // The whole text has to be used up: "1 2" reads the 1, skips the blank and fails at byte 2.
    bool Document(JsonValue& value) {
        SkipSpace();
        if (!Value(value)) {
            return false;
        }
        SkipSpace();
        return at_ == text_.size() || Fail("text after the value");
    }
    const std::string& Error() const { return error_; }

  private:
    // Keeps the first message only, so the innermost routine's reason survives when its callers
    // fail in turn. The false it gives back lets callers write return Fail(...).
    bool Fail(const std::string& what) {
        if (error_.empty()) {
            error_ = what + " at byte " + std::to_string(at_);
        }
        return false;
    }
    bool More() const { return at_ < text_.size(); }
    // The '\0' at the end matches no token, so callers need no bounds check. A NUL byte in the
    // text looks the same, which is why the loops over content ask More() too.
    char Peek() const { return More() ? text_[at_] : '\0'; }
    void SkipSpace() {
        while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++at_;
        }
    }
    bool Literal(const char* word) {
        const std::string w = word;
        // compare stops at the end of the text, so a cut-off "tru" is a mismatch. For "truex" the
        // x is left for the caller to refuse.
        if (text_.compare(at_, w.size(), w) != 0) {
            return Fail("a bad literal");
        }
        at_ += w.size();
        return true;
    }

    bool Value(JsonValue& v) {
        switch (Peek()) {
        case '{':
            return Object(v);
        case '[':
            return Array(v);
        case '"':
            v.kind = JsonValue::Kind::String;
            return String(v.text);
        case 't':
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
            return Literal("true");
        case 'f':
            v.kind = JsonValue::Kind::Bool;
            // Leaves boolean alone, so v must come in fresh with its default of false; ParseJson,
            // Object and Array all pass such a value.
            return Literal("false");
        case 'n':
            v.kind = JsonValue::Kind::Null;
            return Literal("null");
        default:
            return Number(v);
        }
    }

    bool Object(JsonValue& v) {
        v.kind = JsonValue::Kind::Object;
        ++at_;
        SkipSpace();
        if (Peek() == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            SkipSpace();
            std::string name;
            // String skips one byte without looking at it, so the quote must be checked first.
            // After a comma a name is required here, which refuses {"a":1,}.
            if (Peek() != '"' || !String(name)) {
                return Fail("a member name expected");
            }
            if (v.Find(name) != nullptr) {
                return Fail("member '" + name + "' twice");
            }
            SkipSpace();
            if (Peek() != ':') {
                return Fail("':' expected");
            }
            ++at_;
            SkipSpace();
            JsonValue member;
            if (!Value(member)) {
                return false;
            }
            v.members.emplace_back(std::move(name), std::move(member));
            SkipSpace();
            if (Peek() == ',') {
                ++at_;
                continue;
            }
            if (Peek() == '}') {
                ++at_;
                return true;
            }
            return Fail("',' or '}' expected");
        }
    }

    bool Array(JsonValue& v) {
        v.kind = JsonValue::Kind::Array;
        ++at_;
        SkipSpace();
        if (Peek() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            SkipSpace();
            JsonValue item;
            // A comma must be followed by a value: in "[1,]" this call meets the ']' and fails at
            // byte 3.
            if (!Value(item)) {
                return false;
            }
            v.items.push_back(std::move(item));
            SkipSpace();
            if (Peek() == ',') {
                ++at_;
                continue;
            }
            if (Peek() == ']') {
                ++at_;
                return true;
            }
            return Fail("',' or ']' expected");
        }
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        // Peek's '\0' at the end of the text lands here too, so an escape cut short fails.
        return -1;
    }

    bool String(std::string& out) {
        ++at_;
        std::string raw;
        while (More() && Peek() != '"') {
            // Unsigned, because bytes from 0x80 up would be negative in a signed char and pass for
            // control bytes below.
            const auto b = static_cast<unsigned char>(Peek());
            if (b < 0x20) {
                return Fail("a raw control byte in a string");
            }
            if (b != '\\') {
                raw += static_cast<char>(b);
                ++at_;
                continue;
            }
            ++at_;
            // If the backslash was the last byte, e is '\0' and falls to the default case.
            const char e = Peek();
            ++at_;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                raw += e;
                break;
            case 'b':
                raw += '\b';
                break;
            case 'f':
                raw += '\f';
                break;
            case 'n':
                raw += '\n';
                break;
            case 'r':
                raw += '\r';
                break;
            case 't':
                raw += '\t';
                break;
            case 'u': {
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = Hex(Peek());
                    if (h < 0) {
                        return Fail("a bad \\u escape");
                    }
                    code = code * 16 + h;
                    ++at_;
                }
                // Surrogate halves, from U+D800 on, are refused here as well, so pairs need no
                // joining.
                if (code > 0xFF) {
                    return Fail("a code point above U+00FF");
                }
                // Kept as UTF-8 of the code point: raw bytes are UTF-8 too.
                if (code < 0x80) {
                    raw += static_cast<char>(code);
                } else {
                    raw += static_cast<char>(0xC0 | code >> 6);
                    raw += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                return Fail("a bad escape");
            }
        }
        if (!More()) {
            return Fail("an unterminated string");
        }
        ++at_;
        if (!Utf8ToLatin1(raw, out)) {
            return Fail("a string that is not UTF-8 of U+0000 to U+00FF");
        }
        return true;
    }

    // Value sends every byte it does not know here, so "a value expected" is also the message for
    // empty text or a stray character.
    bool Number(JsonValue& v) {
        const std::size_t start = at_;
        if (Peek() == '-') {
            ++at_;
        }
        auto digits = [&] {
            const std::size_t from = at_;
            while (More() && Peek() >= '0' && Peek() <= '9') {
                ++at_;
            }
            return at_ > from;
        };
        // A leading zero stands alone: "012" is read as 0, and the "12" left over makes the caller
        // fail.
        if (Peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return Fail("a value expected");
        }
        if (Peek() == '.') {
            ++at_;
            if (!digits()) {
                return Fail("digits after '.'");
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++at_;
            if (Peek() == '+' || Peek() == '-') {
                ++at_;
            }
            if (!digits()) {
                return Fail("digits in an exponent");
            }
        }
        v.kind = JsonValue::Kind::Number;
        v.text = text_.substr(start, at_ - start);
        // The grammar has been checked by now, so forms that only strtod takes, such as "inf" or
        // hexadecimal, never reach it.
        v.number = std::strtod(v.text.c_str(), nullptr);
        return true;
    }

    // A reference, so the text must outlive the reader.
    const std::string& text_;
    std::size_t at_ = 0;
    std::string error_;
};

} // namespace

// The pointer leads into members and stops being valid when that vector grows or is destroyed.
const JsonValue* JsonValue::Find(const std::string& name) const {
    for (const auto& [n, v] : members) {
        if (n == name) {
            return &v;
        }
    }
    return nullptr;
}

bool ParseJson(const std::string& text, JsonValue& value, std::string& error) {
    JsonReader reader(text);
    // Clears what a reused value held; otherwise old members would count as duplicates. After a
    // failure, value may hold the part read so far.
    value = {};
    if (!reader.Document(value)) {
        error = reader.Error();
        return false;
    }
    return true;
}

bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows,
              std::string& error) {
    // Empty text gives no rows and succeeds. On failure the rows finished before the bad one stay.
    rows.clear();
    std::size_t at = 0;
    auto fail = [&](const char* what) {
        error = std::string(what) + " at byte " + std::to_string(at);
        return false;
    };
    while (at < text.size()) {
        std::vector<std::string> row;
        for (;;) {
            std::string cell;
            if (at < text.size() && text[at] == '"') {
                ++at;
                for (;;) {
                    if (at >= text.size()) {
                        return fail("an unterminated quoted cell");
                    }
                    if (text[at] == '"') {
                        // Two quotes stand for one, so "a""b" in the text becomes a"b; a single
                        // quote closes the cell.
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            cell += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    cell += text[at++];
                }
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r' &&
                       text[at] != '\n') {
                    if (text[at] == '"') {
                        return fail("a quote inside an unquoted cell");
                    }
                    cell += text[at++];
                }
            }
            row.push_back(std::move(cell));
            // A comma always opens another cell, so "a,\r\n" has two, the second empty. An empty
            // line is a row of one empty cell.
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            // Catches a lone CR or LF, text after a closing quote, and a last line without its
            // CRLF.
            if (text.compare(at, 2, "\r\n") != 0) {
                return fail("a line not ended by CRLF");
            }
            at += 2;
            break;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

bool Utf8ToLatin1(const std::string& utf8, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            // Bytes are added one by one after the clear above, so utf8 and bytes must be
            // different strings.
            bytes += static_cast<char>(b);
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // Only the lead bytes 0xC2 and 0xC3 cover U+0080 to U+00FF. For 0xC2 0xB0 this is 0x80
            // | 0x30, the byte 0xB0.
            bytes += static_cast<char>(((b & 0x03) << 6) |
                                       (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        } else {
            return false;
        }
    }
    return true;
}
