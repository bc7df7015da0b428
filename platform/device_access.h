// What to tell a user who may not open a serial device, so that they know what
// to do: the device, the group that owns it, and that joining the group takes
// effect only at a new login.
#pragma once

#include <string>

namespace win {

// For a permission error (EACCES, EPERM) on `path`: one to three sentences,
// separated by "\n", naming the device, its mode, owner and group, and the way
// in for the user this process runs as. Empty for any other error.
std::string DeviceAccessAdvice(const std::string& path, int error);

} // namespace win
