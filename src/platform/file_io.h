// Files the program does not trust (settings, firmware, preferences) and
// files it writes with no name until they are whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

enum class FileRead { Ok, OpenFailed, StatFailed, NotRegular, TooLarge, NoMemory, ReadFailed };

// Reads the whole of a regular file of at most maxBytes into *text, as much
// as fstat reported. Opened non-blocking, so a FIFO or a device in its place
// cannot hang the program, and with noFollow never through a link; anything
// but a regular file is refused before a byte is read. *err holds errno for
// OpenFailed, StatFailed and ReadFailed. On any failure *text is wiped and
// left empty (it may have held a secret).
FileRead ReadRegularFile(const char* path, uint64_t maxBytes, bool noFollow, std::string* text, int* err);
// The same for name relative to the folder open as dirFd (AT_FDCWD: as a
// path).
FileRead ReadRegularFileAt(int dirFd, const char* name, uint64_t maxBytes, bool noFollow, std::string* text, int* err);

// Writes all n bytes; false with errno set.
bool WriteAll(int fd, const void* data, size_t n);

// A write-only file with no name in folder, mode 0600 (O_TMPFILE): a crash
// while it is written leaves nothing behind. -1 with errno where the file
// system has no such files.
int OpenUnnamedFile(const char* folder);
// The same in the folder open as dirFd.
int OpenUnnamedFileIn(int dirFd);
// Gives an unnamed file the name path; false with errno (EEXIST when path
// exists already: a link never replaces a file).
bool LinkUnnamedFile(int fd, const char* path);
// The same for name relative to the folder open as dirFd.
bool LinkUnnamedFileAt(int fd, int dirFd, const char* name);

}  // namespace plat
