// Qt keeps sockets and locks in a runtime directory of the user's own. Where
// XDG_RUNTIME_DIR is not set (as root, under su, cron or a bare container)
// it warns at start and picks one itself; a program of ours starts quietly.
#pragma once

namespace qthost {

// When XDG_RUNTIME_DIR names no directory of this user's with mode 0700,
// points it at a private one (made 0700 under the temporary directory).
// Call before the application object is made.
void EnsureRuntimeDir();

} // namespace qthost
