/*
 * Builds the table of source texts for the COM ports and prints it. DefaultPortMap fills it from
 * the machine's devices, ParsePortOption then overwrites single entries, and FormatPortMap renders
 * the result. The entries stay plain text throughout; options are checked with ParseSource here,
 * but no source is made from them.
 */
#include "sources/port_map.h"

#include <algorithm>

#include "sources/source_form.h"

#ifndef __linux__
#include <QSerialPortInfo>
#endif

namespace win {

namespace {

std::string PortName(int index) {
    return "COM" + std::to_string(index + 1);
}

std::vector<SerialDevice> MachineDevices(const SerialDeviceScan& scan, PortMap& map) {
#ifdef __linux__
    // Read from sysfs: enumerating through Qt opens each 8250 port to probe it,
    // the console's among them.
    SerialDeviceList list = ListSerialDevices(scan);
    for (const SerialDevice& console : list.consoles) {
        map.consoles.push_back(console.path);
    }
    return list.devices;
#else
    (void)scan;
    (void)map;
    std::vector<SerialDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialDevice d;
        d.name = info.portName().toStdString();
        d.path = info.systemLocation().toStdString();
        d.usb = info.hasVendorIdentifier();
        devices.push_back(d);
    }
    // True sorts above false, so USB adapters come first; the stable sort keeps the order of the
    // enumeration within each group.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const SerialDevice& a, const SerialDevice& b) { return a.usb > b.usb; });
    return devices;
#endif
}

} // namespace

PortMap DefaultPortMap(const SerialDeviceScan& scan) {
    PortMap map;
    const std::vector<SerialDevice> devices = MachineDevices(scan, map);
    // Devices beyond the last port are dropped, and ports beyond the last device keep an empty
    // text, which means not mapped.
    for (std::size_t i = 0; i < devices.size() && i < map.sources.size(); ++i) {
        map.sources[i] = devices[i].path;
    }
    return map;
}

bool ParsePortOption(const std::string& value, PortMap& map, std::string& error) {
    const std::size_t equals = value.find('=');
    const std::string name = value.substr(0, equals);
    int index = -1;
    // One digit is compared as a character, so "com3" gives index 2, while "COM0" and "COM12"
    // leave it at -1.
    if (name.size() == 4 && (name[0] == 'C' || name[0] == 'c') &&
        (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm') &&
        name[3] >= '1' && name[3] < '1' + kCommPortCount) {
        index = name[3] - '1';
    }
    if (equals == std::string::npos || index < 0) {
        error = "--port '" + value + "': expected COMn=SOURCE with n from 1 to " +
                std::to_string(kCommPortCount);
        return false;
    }
    // Defaults do not set given, so an option may replace a default but not an earlier option.
    if (map.given[index]) {
        error = "--port '" + value + "': " + PortName(index) + " is given twice";
        return false;
    }
    // The split is at the first '=', so a file name may hold further ones.
    const std::string source = value.substr(equals + 1);
    std::string why;
    // Only the verdict is used; the text itself is stored, and the map stays untouched until every
    // check has passed.
    if (!ParseSource(source, why)) {
        error = "--port " + PortName(index) + ": " + why;
        return false;
    }
    map.sources[index] = source;
    map.given[index] = true;
    return true;
}

std::string FormatPortMap(const PortMap& map) {
    std::string out;
    for (int i = 0; i < kCommPortCount; ++i) {
        const std::string& source = map.sources[i];
        out += PortName(i) + (source.empty() ? " not mapped" : "=" + source) + "\n";
    }
    for (const std::string& console : map.consoles) {
        out += console +
               " is left out: it is a system console, where the kernel and a login prompt\n"
               "  read and write, so no COM port stands for it\n";
    }
    return out;
}

} // namespace win
