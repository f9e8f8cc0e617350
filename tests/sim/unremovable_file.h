// A file that cannot be removed for the object's lifetime, to show what a
// removal that fails does: made immutable where the test may (root on a
// file system that has the flag), else its folder made read-only (which
// does not stop root). ok() false: neither could be done.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace sim {

class UnremovableFile {
public:
    explicit UnremovableFile(const std::string& path) : path_(path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
                immutable_ = true;
                error_ = EPERM;
            }
        }
        if (fd >= 0) ::close(fd);
        if (immutable_ || ::geteuid() == 0) return;
        folder_ = std::filesystem::path(path).parent_path().string();
        struct stat st {};
        if (::stat(folder_.c_str(), &st) == 0 && ::chmod(folder_.c_str(), 0500) == 0) {
            mode_ = st.st_mode & 07777;
            error_ = EACCES;
        } else {
            folder_.clear();
        }
    }
    ~UnremovableFile() {
        if (immutable_) {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
        if (!folder_.empty()) (void)::chmod(folder_.c_str(), mode_);
    }
    UnremovableFile(const UnremovableFile&) = delete;
    UnremovableFile& operator=(const UnremovableFile&) = delete;

    bool ok() const { return error_ != 0; }
    // errno a removal gets.
    int error() const { return error_; }

private:
    std::string path_, folder_;
    mode_t mode_ = 0;
    bool immutable_ = false;
    int error_ = 0;
};

}  // namespace sim
