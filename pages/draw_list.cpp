/*
 * Collects drawing operations and plays them back onto a device context. Text, which Format also
 * goes through, stamps the current font on each operation and appends its characters to one shared
 * string. RenderDrawList then walks the operations in order, so later ones land on top.
 */
#include "pages/draw_list.h"

#include <optional>

#include "platform/gdi.h"

DrawList::DrawList() {
    ops_.reserve(320);
    text_.reserve(4096);
}

win::Font DrawList::SelectFont(win::Font font) {
    const win::Font old = font_;
    font_ = font;
    return old;
}

void DrawList::Text(int x, int y, std::string_view text) {
    Op op;
    op.font = font_;
    op.x = x;
    op.y = y;
    // An offset stays good when text_ grows and moves its storage, where a pointer would not.
    op.textStart = static_cast<std::uint32_t>(text_.size());
    op.textLength = static_cast<std::uint32_t>(text.size());
    text_.append(text);
    ops_.push_back(op);
}

void DrawList::Format(int x, int y, const char* format, std::initializer_list<FormatArg> args) {
    // Holds one formatted text; Text copies it before the buffer goes away.
    char buffer[256];
    const std::size_t n = FormatText(buffer, sizeof buffer, format, args);
    Text(x, y, std::string_view(buffer, n));
}

void DrawList::Line(int x1, int y1, int x2, int y2) {
    Op op;
    op.isLine = true;
    op.x = x1;
    op.y = y1;
    op.x2 = x2;
    op.y2 = y2;
    ops_.push_back(op);
}

void DrawList::Clear() {
    ops_.clear();
    text_.clear();
    font_ = win::Font::System;
}

void RenderDrawList(win::HDC hdc, const DrawList& list) {
    if (hdc == nullptr) {
        return;
    }
    // Starts empty because the font already in the device context is unknown, so the first text
    // selects its own.
    std::optional<win::Font> selected;
    for (const DrawList::Op& op : list.Ops()) {
        if (op.isLine) {
            win::MoveTo(hdc, op.x, op.y);
            win::LineTo(hdc, op.x2, op.y2);
            continue;
        }
        if (selected != op.font) {
            win::SelectObject(hdc, win::GetStockObject(op.font == win::Font::Fixed
                                                           ? win::SYSTEM_FIXED_FONT
                                                           : win::SYSTEM_FONT));
            selected = op.font;
        }
        const std::string_view text = list.TextOf(op);
        // The opaque fill wipes what an earlier, longer value left in the field, so the new text
        // needs no padding.
        if (op.fieldRight > op.x) {
            const win::RECT field{op.x, op.y, op.fieldRight, op.y + kRowHeight};
            win::ExtTextOut(hdc, op.x, op.y, win::ETO_OPAQUE | win::ETO_CLIPPED, &field,
                            text.data(), static_cast<win::UINT>(text.size()), nullptr);
        } else {
            win::TextOut(hdc, op.x, op.y, text.data(), static_cast<int>(text.size()));
        }
    }
}
