// DecodeFrame over any frames in sequence, and the JSON and CSV output of
// every record it leaves: no fault, no undefined behaviour, and output that
// stays within what its writers promise.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "telemetry/decode_frame.h"
#include "telemetry/decoded_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodedTelemetry decoded;
    TelemetryFrame frame{};
    for (std::size_t at = 0; at < size; at += kFrameSize) {
        frame.fill(0);
        std::memcpy(frame.data(), data + at, std::min(kFrameSize, size - at));
        DecodeFrame(frame, decoded);
        const std::string json = DecodedTelemetryJson(decoded);
        if (json.empty() || json.front() != '{' || json.back() != '}') {
            std::abort();
        }
        for (unsigned char c : json) {
            if (c < 0x20) {
                std::abort(); // control characters must be escaped
            }
        }
        std::string csv;
        DecodedTelemetryCsvRow(decoded, csv);
        if (csv.size() < 2 || csv.compare(csv.size() - 2, 2, "\r\n") != 0) {
            std::abort();
        }
    }
    return 0;
}
