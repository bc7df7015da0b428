// A page's drawing as data: texts at client-area pixels in one of the two
// stock fonts, and straight lines, in drawing order. Page code draws into a
// list the way it would draw into a device context (the list starts in the
// proportional system font, as a fresh device context does), and the list is
// then rendered onto the window's device context.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "pages/page_format.h"
#include "platform/surface.h"
#include "platform/win_types.h"

// Rows are 15 px apart, layouts 640 px wide, the fixed font 8 px a character.
inline constexpr int kRowHeight = 15;
inline constexpr int kLayoutWidth = 640;
inline constexpr int kFixedAdvance = 8;

class DrawList {
  public:
    struct Op {
        bool isLine = false;
        win::Font font = win::Font::System;
        int x = 0;
        int y = 0;
        int x2 = 0; // line end
        int y2 = 0;
        std::uint32_t textStart = 0;
        std::uint32_t textLength = 0;
        // A value's field runs from x to here on its row (AssignFields); 0
        // for a text drawn plain.
        int fieldRight = 0;
    };

    DrawList();

    // Selects the font of the texts that follow; returns the one selected before.
    win::Font SelectFont(win::Font font);

    // A text with its top-left corner at (x, y), drawn with its own length.
    void Text(int x, int y, std::string_view text);
    // The text that FormatText gives.
    void Format(int x, int y, const char* format, std::initializer_list<FormatArg> args);
    void Line(int x1, int y1, int x2, int y2);

    // Empties the list (keeping its storage) and selects the system font again.
    void Clear();

    const std::vector<Op>& Ops() const { return ops_; }
    std::vector<Op>& Ops() { return ops_; }
    std::string_view TextOf(const Op& op) const {
        return std::string_view(text_).substr(op.textStart, op.textLength);
    }

  private:
    std::vector<Op> ops_;
    std::string text_;
    win::Font font_ = win::Font::System;
};

// Draws the list on the device context in order: TextOut for texts (a text
// with a field: ExtTextOut, opaque and clipped to the field's row), selecting
// each text's font first when it differs; MoveTo and LineTo for lines. The
// font of the last text stays selected. Does nothing without a device context.
void RenderDrawList(win::HDC hdc, const DrawList& list);
