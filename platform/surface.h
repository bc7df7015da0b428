// A window's persistent drawing surface: what has been drawn stays until an
// erasing invalidation clears it. Keeps the draw operations in order and an
// 80 x 30 character picture of the screen (fixed-font cell = 8 x 15 pixels).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win {

struct BitmapResource;

enum class Font { Fixed, System };

struct DrawOp {
    enum class Kind { Text, Line, Bitmap };
    Kind kind = Kind::Text;
    int x = 0;
    int y = 0;
    int x2 = 0; // line end; for a bitmap, the width and height copied
    int y2 = 0;
    Font font = Font::System;
    std::string text;
    const BitmapResource* bitmap = nullptr; // the picture copied from
    int srcX = 0;
    int srcY = 0;
    // A text's field, when it has one: cleared before the text is drawn, and
    // the text clipped to it. Empty (right <= left) for plain opaque text.
    int fieldLeft = 0;
    int fieldRight = 0;
    int fieldTop = 0;
    int fieldBottom = 0;
    bool HasField() const { return fieldRight > fieldLeft && fieldBottom > fieldTop; }
};

class Surface {
  public:
    static constexpr int kCols = 80;
    static constexpr int kRows = 30;
    static constexpr int kCellWidth = 8;
    static constexpr int kCellHeight = 15;

    Surface();

    // Opaque text: each character covers its cell, whatever was there.
    void Text(int x, int y, Font font, std::string_view text);
    // Text that owns the field (left, top) to (right, bottom): whatever was
    // there goes, and the text shows only inside it.
    void FieldText(int x, int y, Font font, std::string_view text, int left, int top, int right,
                   int bottom);
    void Line(int x1, int y1, int x2, int y2);
    // Copies the part (srcX, srcY, width, height) of a picture to (x, y).
    void Bitmap(int x, int y, int width, int height, const BitmapResource* bitmap, int srcX,
                int srcY);
    // Clears the picture and the operation log.
    void Erase();

    // The log keeps the newest operations only: once it holds kMaxOps, the
    // older half is dropped, so a surface drawn on for days stays small.
    static constexpr std::size_t kMaxOps = 1u << 16;
    const std::vector<DrawOp>& Ops() const { return ops_; }
    // Forgets the logged operations; the picture stays.
    void ClearOps() { ops_.clear(); }
    // Operations ever logged (dropped and forgotten ones included) and erasures
    // so far: a host that paints as it is told tells the new operations by them.
    std::uint64_t OpsLogged() const { return opsLogged_; }
    unsigned Erasures() const { return erasures_; }

    char At(int col, int row) const;
    std::string Row(int row) const;
    // The whole picture, one line per row, trailing blanks removed.
    std::string GridText() const;

  private:
    void Log(DrawOp op);
    void Put(int col, int row, char c);
    void PutText(int x, int y, std::string_view text);

    std::vector<DrawOp> ops_;
    std::uint64_t opsLogged_ = 0;
    unsigned erasures_ = 0;
    std::array<std::array<char, kCols>, kRows> grid_;
};

} // namespace win
