// printf-style formatting with the pages' integer rule: an integer argument is
// a 16-bit word, shown signed by %d and %i and unsigned by %u, %x, %X and %o;
// the length 'l' makes it 32 bits (%lu). Reals go to %f, %e and %g, texts to
// %s, characters to %c.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

class FormatArg {
  public:
    enum class Kind : std::uint8_t { Integer, Real, Text };

    template <std::integral T>
    constexpr FormatArg(T value)
        : kind_(Kind::Integer), integer_(static_cast<std::int64_t>(value)) {}
    constexpr FormatArg(double value) : kind_(Kind::Real), real_(value) {}
    constexpr FormatArg(const char* text) : kind_(Kind::Text), text_(text) {}

    constexpr Kind kind() const { return kind_; }
    constexpr std::int64_t Integer() const {
        return kind_ == Kind::Integer ? integer_
               : kind_ == Kind::Real  ? static_cast<std::int64_t>(real_)
                                      : 0;
    }
    constexpr double Real() const {
        return kind_ == Kind::Real      ? real_
               : kind_ == Kind::Integer ? static_cast<double>(integer_)
                                        : 0.0;
    }
    constexpr const char* Text() const { return kind_ == Kind::Text && text_ ? text_ : ""; }

  private:
    Kind kind_;
    union {
        std::int64_t integer_;
        double real_;
        const char* text_;
    };
};

// Formats into out (always NUL-terminated when size > 0) and returns the
// length stored, at most size - 1. A conversion without an argument left
// produces nothing.
std::size_t FormatText(char* out, std::size_t size, const char* format,
                       std::initializer_list<FormatArg> args);
