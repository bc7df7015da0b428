/*
 * Builds each JSON object by joining strings, with coordinates through std::to_string and text
 * through AppendJsonString, which adds to the end of the string it is given.
 */
#include "cli/draw_ops_json.h"

#include "telemetry/json_text.h"

std::string DrawOpJson(const win::DrawOp& op) {
    std::string out;
    if (op.kind == win::DrawOp::Kind::Line) {
        out += "{\"op\":\"line\",\"from\":[" + std::to_string(op.x) + "," + std::to_string(op.y) +
               "],\"to\":[" + std::to_string(op.x2) + "," + std::to_string(op.y2) + "]}";
        return out;
    }
    out += "{\"op\":\"text\",\"x\":" + std::to_string(op.x) + ",\"y\":" + std::to_string(op.y) +
           ",\"font\":\"" + (op.font == win::Font::Fixed ? "fixed" : "system") + "\",\"text\":";
    // The quotes around the text come from this call, so none are written here.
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
