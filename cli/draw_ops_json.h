// Draw operations of a window's surface as JSON lines, for evtool render.
#pragma once

#include <string>
#include <string_view>

#include "platform/surface.h"

// {"op":"text","x":..,"y":..,"font":"fixed"|"system","text":".."} or
// {"op":"line","from":[x,y],"to":[x,y]}, without a line end.
std::string DrawOpJson(const win::DrawOp& op);
// {"op":"title","text":".."}, without a line end.
std::string TitleJson(std::string_view title);
