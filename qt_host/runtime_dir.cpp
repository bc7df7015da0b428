#include "qt_host/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qthost {

namespace {

// A directory of this user's that nobody else may enter, as Qt wants it.
bool Private(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 0777) == 0700;
}

} // namespace

void EnsureRuntimeDir() {
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if (given != nullptr && *given != '\0' && Private(given)) {
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string dir = base + "/ev-runtime-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    if (!Private(dir)) {
        // Someone else's, or not a directory: a fresh one of our own.
        std::string pattern = base + "/ev-runtime-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return; // Qt falls back to its own choice
        }
        dir = pattern;
    }
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

} // namespace qthost
