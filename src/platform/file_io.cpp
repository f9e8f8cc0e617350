/*
 * Reads and writes files with plain POSIX calls. ReadRegularFileAt opens the file, checks its type
 * and size with fstat, reads no more than that size, and wipes the buffer on any failure;
 * ReadRegularFile does the same relative to the working folder. WriteAll repeats short writes
 * until all bytes are written. The unnamed-file helpers create O_TMPFILE files and name them later
 * with linkat.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace plat {

FileRead ReadRegularFile(const char* path, uint64_t maxBytes, bool noFollow, std::string* text, int* err) {
    return ReadRegularFileAt(AT_FDCWD, path, maxBytes, noFollow, text, err);
}

FileRead ReadRegularFileAt(int dirFd, const char* name, uint64_t maxBytes, bool noFollow, std::string* text, int* err) {
    int ignored = 0;
    // err is optional; a local variable takes the value when the caller passes null.
    if (!err) err = &ignored;
    *err = 0;
    text->clear();
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        *err = errno;
        return FileRead::OpenFailed;
    }
    struct stat st {};
    FileRead result = FileRead::Ok;
    if (::fstat(fd, &st) != 0) {
        *err = errno;
        result = FileRead::StatFailed;
    } else if (!S_ISREG(st.st_mode)) {
        result = FileRead::NotRegular;
    } else if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) {
        result = FileRead::TooLarge;
    }
    if (result == FileRead::Ok) {
        try {
            // The string is sized before reading, so a failed allocation becomes NoMemory and no
            // read is attempted.
            text->resize(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            result = FileRead::NoMemory;
        }
    }
    // What fstat gave is all that is read, should the file grow meanwhile.
    size_t got = 0;
    while (result == FileRead::Ok && got < text->size()) {
        const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
        // An interrupted read is retried from the same offset.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = errno;
            result = FileRead::ReadFailed;
            break;
        }
        if (n == 0) break;  // the file got shorter: take what was read
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (result != FileRead::Ok) {
        // explicit_bzero is not removed as a dead store, so bytes that may be secret are wiped
        // before the string shrinks to empty.
        explicit_bzero(text->data(), text->size());
        got = 0;
    }
    text->resize(got);
    return result;
}

bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    size_t put = 0;
    while (put < n) {
        const ssize_t r = ::write(fd, p + put, n - put);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        // A write that returns 0 for a non-zero length would loop forever, so it is reported as
        // EIO.
        if (r == 0) {
            errno = EIO;
            return false;
        }
        put += static_cast<size_t>(r);
    }
    return true;
}

int OpenUnnamedFile(const char* folder) { return ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); }

int OpenUnnamedFileIn(int dirFd) { return ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); }

bool LinkUnnamedFile(int fd, const char* path) { return LinkUnnamedFileAt(fd, AT_FDCWD, path); }

bool LinkUnnamedFileAt(int fd, int dirFd, const char* name) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // linkat with AT_SYMLINK_FOLLOW on /proc/self/fd/N names the open file itself, not the proc
    // link.
    if (::linkat(AT_FDCWD, proc, dirFd, name, AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc; this form needs a privilege most users lack.
    if (errno != EEXIST && ::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return true;
    return false;
}

}  // namespace plat
