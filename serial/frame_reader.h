// Reading frames from the main window's port: the non-blocking read, the
// window's frame assembly between runs of the handler, and the realignment
// that a rejected frame starts. The one unit that touches EVInfo::rx.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "telemetry/telemetry_frame.h"

// Reads up to count bytes from the window's port without waiting; comm errors
// are taken and cleared. Returns the number of bytes placed in buffer.
int ReadFrame(win::HWND hwnd, std::uint8_t* buffer, int count);

// Bytes taken from the window's port since it connected, and how many of
// them wait in the frame assembly for the rest of their frame.
std::uint64_t BytesTaken(win::HWND hwnd);
std::size_t BytesAssembled(win::HWND hwnd);

// Forgets any partial frame or realignment of the window's port, for a new
// connection.
void ResetFrameAssembly(win::HWND hwnd);

// Fills `frame` and the stream offset of its first byte once a whole frame
// has arrived. Bytes that arrive short of a frame wait in the window's frame
// assembly for the next read; a pending realignment is carried on first.
bool TakeWholeFrame(win::HWND hwnd, TelemetryFrame& frame, std::uint64_t& offset);

// Starts the realignment after `frame` was rejected and carries it on with the
// bytes queued now.
void StartResync(win::HWND hwnd, const TelemetryFrame& frame);

// Carries a pending realignment on with the bytes queued now. Returns true
// when no realignment is pending any more.
bool ContinueResync(win::HWND hwnd);
