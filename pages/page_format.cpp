/*
 * Expands a printf-style format into a caller's buffer. FormatText walks the format, copies plain
 * text, rebuilds each conversion as a small directive of its own and passes it to snprintf with
 * one argument, taken from the list in order. Integers are narrowed to the word that the
 * conversion asks for before they are printed. The text passes through Output, which drops what
 * does not fit and adds the closing NUL.
 */
#include "pages/page_format.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr bool IsFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}
constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

class Output {
  public:
    Output(char* out, std::size_t size) : out_(out), size_(size) {}
    void Put(char c) {
        // Keeps the last place for the NUL: size 4 stores three characters. With size 0 the test
        // fails at once and nothing is written.
        if (length_ + 1 < size_) {
            out_[length_++] = c;
        }
    }
    void Put(const char* text, int n) {
        for (int i = 0; i < n; ++i) {
            Put(text[i]);
        }
    }
    std::size_t Finish() {
        if (size_ > 0) {
            out_[length_] = '\0';
        }
        return length_;
    }

  private:
    char* out_;
    std::size_t size_;
    std::size_t length_ = 0;
};

} // namespace

std::size_t FormatText(char* out, std::size_t size, const char* format,
                       std::initializer_list<FormatArg> args) {
    Output o(out, size);
    const FormatArg* arg = args.begin();
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            o.Put(*p);
            continue;
        }
        if (p[1] == '%') {
            o.Put('%');
            ++p;
            continue;
        }
        // One conversion: flags, width and precision go to snprintf as they
        // stand; the argument is cut to the word its conversion and length take.
        const char* start = p;
        char directive[24] = "%";
        std::size_t s = 1;
        const char* q = p + 1;
        auto copy = [&](char c) {
            // Stops with two places left, for the conversion letter and the NUL that are added
            // without a test below.
            if (s + 2 < sizeof directive) {
                directive[s++] = c;
            }
        };
        while (IsFlag(*q)) {
            copy(*q++);
        }
        while (IsDigit(*q)) {
            copy(*q++);
        }
        if (*q == '.') {
            copy(*q++);
            while (IsDigit(*q)) {
                copy(*q++);
            }
        }
        // The length letter is not copied into the directive, since the word is passed to snprintf
        // as a plain int or unsigned.
        bool isLong = false;
        if (*q == 'l') {
            isLong = true;
            ++q;
        } else if (*q == 'h') {
            ++q;
        }
        const char conversion = *q;
        // Has to come before strchr, which finds '\0' at the end of its string and would accept it
        // as a conversion.
        if (conversion == '\0') {
            break;
        }
        p = q;
        if (std::strchr("diuxXocfeEgGs", conversion) == nullptr) {
            // Not a conversion the pages use: shown as written.
            o.Put(start, static_cast<int>(q - start) + 1);
            continue;
        }
        if (arg == args.end()) {
            continue;
        }
        const FormatArg& a = *arg++;
        directive[s++] = conversion;
        directive[s] = '\0';
        char piece[400];
        int n = 0;
        switch (conversion) {
        case 'd':
        case 'i': {
            // 40000 shows as -25536 under %d and as 40000 under %ld.
            const std::int64_t v = a.Integer();
            const int word = isLong ? static_cast<int>(static_cast<std::int32_t>(v))
                                    : static_cast<int>(static_cast<std::int16_t>(v));
            n = std::snprintf(piece, sizeof piece, directive, word);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            // -1 shows as 65535 under %u and as 4294967295 under %lu.
            const std::int64_t v = a.Integer();
            const unsigned word = isLong ? static_cast<unsigned>(static_cast<std::uint32_t>(v))
                                         : static_cast<unsigned>(static_cast<std::uint16_t>(v));
            n = std::snprintf(piece, sizeof piece, directive, word);
            break;
        }
        case 'c':
            n = std::snprintf(piece, sizeof piece, directive,
                              static_cast<int>(static_cast<unsigned char>(a.Integer())));
            break;
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            n = std::snprintf(piece, sizeof piece, directive, a.Real());
            break;
        case 's':
            n = std::snprintf(piece, sizeof piece, directive, a.Text());
            break;
        default:
            break;
        }
        // snprintf returns the length it needed, which can exceed piece; the count is then held to
        // the 399 characters stored. An error gives a negative n and adds nothing.
        if (n > 0) {
            o.Put(piece,
                  n < static_cast<int>(sizeof piece) ? n : static_cast<int>(sizeof piece) - 1);
        }
    }
    return o.Finish();
}
