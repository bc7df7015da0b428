// A code the frame carries and the text shown for it: the tables of charge
// modes, charge status, battery types and the J1850 node and status codes.
#pragma once

#include <span>

struct CodeText {
    unsigned code;
    const char* text;
};

// The text of code in table, or otherwise when the table has none.
constexpr const char* CodeTextOf(std::span<const CodeText> table, unsigned code,
                                 const char* otherwise) {
    for (const CodeText& row : table) {
        if (row.code == code) {
            return row.text;
        }
    }
    return otherwise;
}
