/*
 * Turns logStatistics and a frame's name and date into the bytes of record 0, and turns those
 * bytes back into statistics. Both directions take their positions from kTrackedModes and the
 * header offsets, so a changed offset moves writer and reader together.
 */
#include "log/log_header.h"

#include <cstdio>
#include <cstring>

namespace {

// Stores 258 as the bytes 0, 0, 1, 2, whatever the machine's own byte order.
void PutField(LogHeader& header, std::size_t offset, std::uint32_t value) {
    header[offset] = static_cast<std::uint8_t>(value >> 24);
    header[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    header[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    header[offset + 3] = static_cast<std::uint8_t>(value);
}

} // namespace

std::uint32_t HeaderField(const LogHeader& header, std::size_t offset) {
    // Each byte is widened to 32 unsigned bits first; shifted as a plain int, a high byte of 128
    // or more would run into the sign bit.
    return (std::uint32_t{header[offset]} << 24) | (std::uint32_t{header[offset + 1]} << 16) |
           (std::uint32_t{header[offset + 2]} << 8) | std::uint32_t{header[offset + 3]};
}

void BuildLogHeader(const TelemetryFrame& frame) {
    // Clearing comes first so that unlisted bytes are 0. `frame` must therefore not be
    // recordBuffer itself, or its name and date would be lost.
    recordBuffer.fill(0);
    std::memcpy(recordBuffer.data(), kLogVersion, sizeof kLogVersion);
    PutField(recordBuffer, kHeaderCountOffset, logStatistics.recordCount);
    for (std::size_t k = 0; k < kTrackedModeCount; ++k) {
        PutField(recordBuffer, kTrackedModes[k].firstOffset, logStatistics.firstRecord[k]);
        PutField(recordBuffer, kTrackedModes[k].lastOffset, logStatistics.lastRecord[k]);
    }
    std::memcpy(recordBuffer.data() + kHeaderProgramNameOffset, frame.data() + kProgramNameOffset,
                kProgramNameLength);
    std::memcpy(recordBuffer.data() + kHeaderRevisionDateOffset, frame.data() + kRevisionDateOffset,
                kRevisionDateLength);
}

void LoadLogHeader(const LogHeader& header, LogStatistics& stats) {
    std::memcpy(stats.logVersion.data(), header.data(), stats.logVersion.size());
    // Recording builds the header before it counts the frame, so after five frames the field holds
    // 4 and loads as 5.
    stats.recordCount = HeaderField(header, kHeaderCountOffset) + 1;
    for (std::size_t k = 0; k < kTrackedModeCount; ++k) {
        stats.firstRecord[k] = HeaderField(header, kTrackedModes[k].firstOffset);
        stats.lastRecord[k] = HeaderField(header, kTrackedModes[k].lastOffset);
    }
    // Byte 178 is always 0, so the name ends within its 8 bytes.
    char name[kProgramNameLength + 1] = {};
    std::memcpy(name, header.data() + kHeaderProgramNameOffset, kProgramNameLength);
    // "ABC" becomes five spaces and ABC.
    std::snprintf(stats.loggedProgramName, sizeof stats.loggedProgramName, "%8s", name);
    const std::uint8_t* d = header.data() + kHeaderRevisionDateOffset;
    char date[16];
    std::snprintf(date, sizeof date, "%1c%1c/%1c%1c/%1c%1c", d[0], d[1], d[2], d[3], d[4], d[5]);
    // Copies a fixed eight characters, such as 01/02/95, because a zero byte in the date would end
    // a string copy early.
    std::memcpy(stats.loggedRevisionDate, date, 8);
    stats.loggedRevisionDate[8] = '\0';
}
