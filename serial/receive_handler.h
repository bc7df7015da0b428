// The receive handler: turns the port's receive notifications into accepted
// frames, handed on to recording, decoding and the page on show.
#pragma once

#include "platform/win_types.h"
#include "telemetry/telemetry_frame.h"

// Handles one WM_COMMNOTIFY. Does nothing without EVInfo, while not connected,
// or when the notification word lacks CN_RECEIVE.
void OnCommNotify(win::HWND hwnd, int idComDev, win::WORD wNotify, int currentPage);

// On a stop (Disconnect, the end of an unattended run): runs the whole frames
// already queued at the port through the receive path, as a notification
// would, reading nothing that arrives meanwhile. Does nothing while not
// connected.
void ReadOutQueuedFrames(win::HWND hwnd, int currentPage);

// Told of every accepted frame after the page hand-off, with the stream offset
// of its first byte; lets tools without a screen see what was accepted.
using AcceptedFrameTap = void (*)(win::HWND hwnd, const TelemetryFrame& frame,
                                  std::uint64_t streamOffset);
extern AcceptedFrameTap acceptedFrameTap;

// False while nothing reads the decoded values (a file recorded with no
// screen): accepted frames are then recorded without being decoded.
extern bool decodeAcceptedFrames;
