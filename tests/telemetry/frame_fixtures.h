// Small frames for the decoding tests: a valid header, zeros elsewhere, and
// only the bytes a case is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "telemetry/decode_frame.h"
#include "telemetry/decoded_fields.h"
#include "telemetry/telemetry_frame.h"

using FrameBytes = std::vector<std::pair<std::size_t, std::uint8_t>>;

inline TelemetryFrame frameWith(const FrameBytes& bytes) {
    TelemetryFrame f{};
    f[0] = kHeader0;
    f[1] = kHeader1;
    f[2] = kHeader2;
    for (const auto& [offset, value] : bytes) {
        f.at(offset) = value;
    }
    return f;
}

// Decoded into a record fresh from program start.
inline DecodedTelemetry DecodedFresh(const TelemetryFrame& frame) {
    DecodedTelemetry d;
    DecodeFrame(frame, d);
    return d;
}

inline const DecodedField& FieldNamed(std::string_view name) {
    for (const auto& field : kDecodedFields) {
        if (name == field.name) {
            return field;
        }
    }
    throw std::invalid_argument("no decoded field " + std::string(name));
}

// A field as evtool prints it: "-60", "0.49", "[1,2,3,4]", "\"     EVC\"".
inline std::string FieldJson(const DecodedTelemetry& d, std::string_view name) {
    return DecodedFieldJson(FieldNamed(name), d);
}
