#include "cli/draw_ops_json.h"

#include <cstdio>

void AppendJsonString(std::string_view text, std::string& out) {
    out += '"';
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else if (b >= 0x80) {
            // U+0080 to U+00FF in UTF-8.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string DrawOpJson(const win::DrawOp& op) {
    std::string out;
    if (op.kind == win::DrawOp::Kind::Line) {
        out += "{\"op\":\"line\",\"from\":[" + std::to_string(op.x) + "," + std::to_string(op.y) +
               "],\"to\":[" + std::to_string(op.x2) + "," + std::to_string(op.y2) + "]}";
        return out;
    }
    out += "{\"op\":\"text\",\"x\":" + std::to_string(op.x) + ",\"y\":" + std::to_string(op.y) +
           ",\"font\":\"" + (op.font == win::Font::Fixed ? "fixed" : "system") + "\",\"text\":";
    AppendJsonString(op.text, out);
    out += '}';
    return out;
}

std::string TitleJson(std::string_view title) {
    std::string out = "{\"op\":\"title\",\"text\":";
    AppendJsonString(title, out);
    out += '}';
    return out;
}
