// What the fuzz targets share: a finding ends the run with its reason (the
// fuzzer keeps the input that showed it), and an input read as a command line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

// Each target names its findings ("EV options: ..."); defined once per target.
extern const char* const kTarget;

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", kTarget, what);
    std::abort();
}

inline void Check(bool holds, const char* what) {
    if (!holds) {
        Fail(what);
    }
}

// A command line is short; longer inputs only slow the run.
inline constexpr std::size_t kMaxArgs = 16;

// The input's lines as arguments, at most kMaxArgs of them. An argument of a
// real command line ends at its first NUL, so each is cut there.
inline std::vector<std::string> ArgsFromLines(std::string_view rest) {
    std::vector<std::string> args;
    while (!rest.empty() && args.size() < kMaxArgs) {
        const std::size_t end = rest.find('\n');
        std::string word(rest.substr(0, end));
        word.resize(std::string_view(word.c_str()).size());
        args.push_back(std::move(word));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return args;
}

} // namespace fuzzsupport
