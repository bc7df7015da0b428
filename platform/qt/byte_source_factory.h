// The one place that turns a SOURCE text (EV --port COMn=SOURCE) into the byte
// source behind a COM port. Making a source opens nothing; OpenComm does.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/byte_source.h"
#include "platform/qt/source_text.h"

namespace win {

// Makes the simulated controller for "sim" and "sim:OPTIONS"; returns null,
// with error set, for options it refuses.
using SimSourceMaker =
    std::function<std::shared_ptr<ByteSource>(const std::string& options, std::string& error)>;
// Set by the program's entry; without one "sim" is refused. Program thread.
void SetSimSourceMaker(SimSourceMaker maker);

// The source text names, or null with error set.
std::shared_ptr<ByteSource> MakeByteSource(const std::string& text, std::string& error);

} // namespace win
