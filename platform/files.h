// File calls over POSIX: handles, sharing modes, 64-bit positions. Every call
// goes straight to the operating system; nothing is buffered here.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace win {

using HFILE = int;
constexpr HFILE HFILE_ERROR = -1;

// Access, in the low bits of the _lopen mode.
constexpr int OF_READ = 0x0000;
constexpr int OF_WRITE = 0x0001;
constexpr int OF_READWRITE = 0x0002;
// Sharing: enforced between handles with advisory locks on the whole file.
constexpr int OF_SHARE_COMPAT = 0x0000;
constexpr int OF_SHARE_EXCLUSIVE = 0x0010;
constexpr int OF_SHARE_DENY_WRITE = 0x0020;
constexpr int OF_SHARE_DENY_NONE = 0x0040;

// _lcreat attributes.
constexpr int ATTR_NORMAL = 0;

// _llseek origins.
constexpr int FILE_BEGIN = 0;
constexpr int FILE_CURRENT = 1;
constexpr int FILE_END = 2;

// Opens an existing regular file, never waiting in the open (a FIFO). Fails
// when it does not exist or is no regular file, when the access is refused,
// when another handle's sharing mode forbids it, or, for writing, when the
// name is a symbolic link.
HFILE _lopen(const char* path, int mode);
// Creates a file open for reading and writing; an existing one is cut to
// length 0. Refuses what is no regular file and a symbolic link.
HFILE _lcreat(const char* path, int attribute);
// Creates a file open for reading and writing only when no file of that name
// exists; never touches an existing one.
HFILE _lcreatnew(const char* path, int attribute);
// Moves the position; returns the new position or HFILE_ERROR.
std::int64_t _llseek(HFILE file, std::int64_t offset, int origin);
// Return the number of bytes moved, or HFILE_ERROR (as UINT) on failure. A
// write of 0 bytes sets the file's length to the current position.
UINT _lread(HFILE file, void* buffer, UINT count);
UINT _lwrite(HFILE file, const void* buffer, UINT count);
// Writes count bytes at the absolute offset in one positioned write, leaving
// the position where it was. Returns the bytes written, or HFILE_ERROR.
UINT _lpwrite(HFILE file, const void* buffer, UINT count, std::int64_t offset);
HFILE _lclose(HFILE file);

// The directory the file choosers start in: the current directory here.
// Returns its length, or 0 when it does not fit into size bytes.
UINT GetSystemDirectory(char* buffer, UINT size);

} // namespace win
