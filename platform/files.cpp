#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

// Sharing modes become advisory locks: a deny-write or exclusive handle holds
// a lock that conflicts with the other's.
bool LockFor(int fd, int mode) {
    int op = 0;
    switch (mode & 0x70) {
    case OF_SHARE_EXCLUSIVE:
        op = LOCK_EX;
        break;
    case OF_SHARE_DENY_WRITE:
        op = LOCK_SH;
        break;
    default:
        return true;
    }
    while (flock(fd, op | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Opens without waiting (a FIFO would block in open() until a writer came) and
// keeps only regular files: a FIFO, a device or a directory is no log. Writers
// never follow a final symbolic link (errno ELOOP), so that a link cannot send
// the records to its target.
int OpenRegular(const char* path, int flags, bool write) {
    const int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | (write ? O_NOFOLLOW : 0), 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

HFILE Create(const char* path, int extraFlags) {
    if (path == nullptr || *path == '\0') {
        return HFILE_ERROR;
    }
    const int fd = OpenRegular(path, O_RDWR | O_CREAT | extraFlags, true);
    if (fd < 0) {
        return HFILE_ERROR;
    }
    // A file another handle holds is not cut under it. An empty one is not
    // cut at all: on ext4, a file cut to nothing is written out in full when
    // it is closed (tens of ms for a large log).
    struct stat st {};
    if (!LockFor(fd, OF_SHARE_EXCLUSIVE) || ::fstat(fd, &st) != 0 ||
        (st.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return HFILE_ERROR;
    }
    return fd;
}

} // namespace

HFILE _lopen(const char* path, int mode) {
    if (path == nullptr || *path == '\0') {
        return HFILE_ERROR;
    }
    int access = O_RDONLY;
    switch (mode & 0x3) {
    case OF_WRITE:
        access = O_WRONLY;
        break;
    case OF_READWRITE:
        access = O_RDWR;
        break;
    default:
        break;
    }
    const int fd = OpenRegular(path, access, access != O_RDONLY);
    if (fd < 0) {
        return HFILE_ERROR;
    }
    if (!LockFor(fd, mode)) {
        ::close(fd);
        return HFILE_ERROR;
    }
    return fd;
}

HFILE _lcreat(const char* path, int) {
    return Create(path, 0);
}

HFILE _lcreatnew(const char* path, int) {
    return Create(path, O_EXCL);
}

std::int64_t _llseek(HFILE file, std::int64_t offset, int origin) {
    int whence = SEEK_SET;
    if (origin == FILE_CURRENT) {
        whence = SEEK_CUR;
    } else if (origin == FILE_END) {
        whence = SEEK_END;
    } else if (origin != FILE_BEGIN) {
        return HFILE_ERROR;
    }
    const off_t r = ::lseek(file, static_cast<off_t>(offset), whence);
    return r < 0 ? HFILE_ERROR : static_cast<std::int64_t>(r);
}

namespace {

// Moves count bytes with read or write, going on after interrupted or partial
// transfers. Returns the bytes moved, or HFILE_ERROR when the first call failed.
template <typename Byte, typename Transfer>
UINT TransferAll(HFILE file, Byte* p, UINT count, Transfer transfer) {
    UINT done = 0;
    while (done < count) {
        const ssize_t r = transfer(file, p + done, count - done);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return done > 0 ? done : static_cast<UINT>(HFILE_ERROR);
        }
        if (r == 0) {
            break;
        }
        done += static_cast<UINT>(r);
    }
    return done;
}

} // namespace

UINT _lread(HFILE file, void* buffer, UINT count) {
    return TransferAll(file, static_cast<char*>(buffer), count, ::read);
}

UINT _lwrite(HFILE file, const void* buffer, UINT count) {
    if (count == 0) {
        const off_t here = ::lseek(file, 0, SEEK_CUR);
        if (here < 0 || ::ftruncate(file, here) != 0) {
            return static_cast<UINT>(HFILE_ERROR);
        }
        return 0;
    }
    return TransferAll(file, static_cast<const char*>(buffer), count, ::write);
}

UINT _lpwrite(HFILE file, const void* buffer, UINT count, std::int64_t offset) {
    if (offset < 0) {
        return static_cast<UINT>(HFILE_ERROR);
    }
    return TransferAll(
        file, static_cast<const char*>(buffer), count,
        [offset, start = static_cast<const char*>(buffer)](HFILE f, const char* p, std::size_t n) {
            return ::pwrite(f, p, n, static_cast<off_t>(offset + (p - start)));
        });
}

HFILE _lclose(HFILE file) {
    return ::close(file) == 0 ? 0 : HFILE_ERROR;
}

UINT GetSystemDirectory(char* buffer, UINT size) {
    if (buffer == nullptr || size == 0 || ::getcwd(buffer, size) == nullptr) {
        return 0;
    }
    return static_cast<UINT>(std::strlen(buffer));
}

} // namespace win
