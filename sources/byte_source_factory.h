// The one place that turns a SOURCE text into the byte source behind a COM
// port. Making a source opens nothing; OpenComm does.
#pragma once

#include <memory>
#include <string>

#include "platform/byte_source.h"
#include "sources/port_map.h"
#include "sources/source_form.h"

namespace win {

// The source text names (the simulated controller for "sim" and
// "sim:OPTIONS"), or null with error set.
std::shared_ptr<ByteSource> MakeByteSource(const std::string& text, std::string& error);

// Makes every mapped port's source (MakeByteSource) and maps it (MapCommPort);
// unmapped ports are cleared. False, with error naming the port, when a source
// cannot be made; nothing is changed then. Program thread.
bool ApplyPortMap(const PortMap& map, std::string& error);

} // namespace win
