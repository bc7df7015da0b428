/*
 * Helpers the evtool commands share: opening files, reporting errors and reading page names from
 * the main menu. The open functions return a descriptor, or -1 with the reason in error, and leave
 * the printing to the caller. The reporting functions write to stderr and return the exit status,
 * so a command can return their result directly.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "resources/resources.h"

int OpenInput(const std::string& path, std::string& error) {
    if (path == "-") {
        return 0;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // Opening a directory for reading succeeds and only a later read would fail, so it is refused
    // here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = "cannot read '" + path + "': " + std::strerror(EISDIR);
        return -1;
    }
    return fd;
}

int CreateOutput(const std::string& path, std::string& error) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        // Saved because lstat may change errno. ELOOP can also come from links earlier in the
        // path, so lstat confirms that the last component is one.
        const int why = errno;
        struct stat st {};
        if (why == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            error = "cannot create '" + path +
                    "': it is a symbolic link, and output is not written through one";
        } else {
            error = "cannot create '" + path + "': " + std::strerror(why);
        }
        return -1;
    }
    return fd;
}

bool WantsHelp(const Args& args) {
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            return true;
        }
    }
    return false;
}

int UsageError(const char* command, const std::string& message) {
    std::fprintf(stderr, "evtool %s: %s\nRun 'evtool %s --help' for usage.\n", command,
                 message.c_str(), command);
    return kStatusUsage;
}

int OutputFailed(const char* command, const std::string& reason) {
    std::fprintf(stderr, "evtool %s: cannot write the output: %s\n", command, reason.c_str());
    return kStatusFailed;
}

bool PrintOut(const char* command, std::string_view text) {
    // Cleared so that an old error is not reported; a failure that sets none is shown as EIO.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (!written || std::fflush(stdout) != 0) {
        OutputFailed(command, std::strerror(errno != 0 ? errno : EIO));
        return false;
    }
    return true;
}

// The letter after the & in the menu text, in lower case: "&Flags" would give f. Returns 0 when no
// letter is marked.
char PageMnemonic(int id) {
    for (const char* c = MainMenuText(static_cast<win::UINT>(id)); *c != '\0'; ++c) {
        if (c[0] == '&' && c[1] != '\0') {
            return static_cast<char>(std::tolower(static_cast<unsigned char>(c[1])));
        }
    }
    return 0;
}

std::string PageName(int id) {
    std::string name;
    for (const char* c = MainMenuText(static_cast<win::UINT>(id)); *c != '\0'; ++c) {
        if (*c != '&') {
            name += *c;
        }
    }
    return name;
}
