// The main window's record of its link to the controller, kept in window word 0.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "resources/command_ids.h"
#include "window_record/frame_assembly.h"

struct EVInfo {
    std::int16_t idComDev = 0;
    std::uint8_t bPort = 0;
    std::uint16_t fReviewing = 0;
    std::uint16_t fConnected = 0;
    std::uint8_t bByteSize = 0;
    std::uint8_t bParity = 0;
    std::uint8_t bStopBits = 0;
    std::uint16_t wBaudRate = 0;
    std::uint16_t fCaret = 0;
    std::uint16_t wSampleRate = 0;
    // The receive path's place in the stream of this window's port: kept with
    // the connection, begun anew by each Connect.
    FrameAssembly rx;
};

// Record one accepted frame in every nSampleInterval: 100 / wSampleRate.
extern std::int16_t nSampleInterval;

// Allocates the window's record with its starting values and puts it into
// window word 0. Returns 1, or -1 when no memory could be had.
int CreateEVInfo(win::HWND hwnd);
// The window's record, or nullptr when the window has none.
EVInfo* GetEVInfo(win::HWND hwnd);
// Frees the record when the window goes away.
void DestroyEVInfo(win::HWND hwnd);
