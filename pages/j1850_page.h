// Page 104, J1850: the status byte of the controller's J1850 interface and the
// last captured message, shown in the section of its source: the on-vehicle
// charge controller (0x72) or the controller itself (0xF2).
#pragma once

#include "pages/draw_list.h"
#include "platform/win_types.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

void PaintJ1850Labels(DrawList& dc);
// The status rows, then the rows of the section that the source address
// selects; a message from any other source draws no section.
void DrawJ1850Values(DrawList& dc, const DecodedTelemetry& d);
// The value updater of page 104. Frame and count are not used. Returns 1 when
// it has run, whether it drew or not; 0 without EVInfo or a device context.
int UpdateJ1850Values(win::HWND hwnd, const TelemetryFrame& frame, int count);

// Text formatters: each picks its bits out of code and draws their text at
// (x, y), every text of one formatter having the same length.
void DrawReceiverError(DrawList& dc, unsigned code, int x, int y);     // bit 7, 25 chars
void DrawRfifoStatus(DrawList& dc, unsigned code, int x, int y);       // bit 6, 25 chars
void DrawTransmitterAction(DrawList& dc, unsigned code, int x, int y); // bits 5-4, 30
void DrawIfrMessage(DrawList& dc, unsigned code, int x, int y);        // bit 3, 32 chars
void DrawIfrCrc(DrawList& dc, unsigned code, int x, int y);            // bit 2, 30 chars
void DrawErrorCode(DrawList& dc, unsigned code, int x, int y);         // bits 1-0, 30
void DrawPriority(DrawList& dc, unsigned code, int x, int y);          // bits 7-5, a digit
void DrawIfrAllowed(DrawList& dc, unsigned code, int x, int y);        // bit 3, 20 chars
void DrawNodeAddress(DrawList& dc, unsigned code, int x, int y);       // whole value, 30
void DrawChargerStatus(DrawList& dc, unsigned code, int x, int y);     // whole value, 30
