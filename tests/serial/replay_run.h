// Runs the receive path over a byte stream and keeps what it accepted: each
// frame with the stream offset of its first byte, and the two counts.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/receive_session.h"
#include "pages/page_dispatch.h"
#include "serial/lock_on.h"
#include "serial/receive_handler.h"

struct Accepted {
    std::uint64_t offset;
    TelemetryFrame frame;
    bool operator==(const Accepted&) const = default;
};

// Filled by CollectAccepted, the tap a run installs.
inline std::vector<Accepted> accepted;

inline void CollectAccepted(win::HWND, const TelemetryFrame& frame, std::uint64_t offset) {
    accepted.push_back({offset, frame});
}

struct RunResult {
    bool connected = false;
    std::vector<Accepted> frames;
    std::uint32_t lockedOn = 0;
    std::uint32_t unLocked = 0;
    bool operator==(const RunResult&) const = default;
};

// A fresh program connected to a replay of `stream`, delivered as `sizer` says;
// with a page given, that page is chosen before the first byte arrives, so its
// value updater draws every accepted frame.
inline RunResult RunReplay(const std::vector<std::uint8_t>& stream,
                           win::MemoryByteSource::ChunkSizer sizer = {}, int page = 0) {
    ReceiveSession session(stream, std::move(sizer));
    if (page != 0) {
        SelectPage(session.Window(), page);
    }
    RunResult result;
    result.connected = session.Connect();
    accepted.clear();
    acceptedFrameTap = CollectAccepted;
    session.Run();
    result.frames = accepted;
    result.lockedOn = dwLockedOn;
    result.unLocked = dwUnLocked;
    return result;
}
