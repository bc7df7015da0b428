// Which source stands behind COM1 to COM4 for a run of the program: the
// machine's serial devices by default, each overridden by `--port COMn=SOURCE`.
// Building and printing the map opens nothing; ApplyPortMap
// (byte_source_factory.h) makes the sources and OpenComm opens them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/comm.h"
#include "platform/serial_devices.h"

namespace win {

struct PortMap {
    std::array<std::string, kCommPortCount> sources; // SOURCE texts; empty: not mapped
    std::array<bool, kCommPortCount> given{};        // set by a --port option
    std::vector<std::string> consoles;               // devices left out as system consoles
};

// COM1 to COM4 are the machine's serial devices in ListSerialDevices' order
// (USB adapters first); an active system console is never among them.
PortMap DefaultPortMap(const SerialDeviceScan& scan = {});

// Applies one option value "COMn=SOURCE" (n from 1 to 4, any case). False,
// with error set, for a malformed value, a SOURCE the factory refuses to read
// or a port given twice.
bool ParsePortOption(const std::string& value, PortMap& map, std::string& error);

// EV --list-ports: one "COMn=SOURCE" or "COMn not mapped" line per port, then
// a line for each console left out.
std::string FormatPortMap(const PortMap& map);

} // namespace win
