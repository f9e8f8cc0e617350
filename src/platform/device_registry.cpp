/*
 * Lists serial ports from the sysfs tree. WalkSerialDevices reads the names under class/tty and
 * sorts them with NaturalLess. It keeps entries whose device link resolves and drops 8250 ports
 * that report type 0. ReadUsbParent fills the friendly name and instance id from the nearest
 * ancestor with USB ids. Every attribute goes through ReadAttr, which bounds its length and
 * replaces unprintable bytes.
 */
#include "platform/device_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ascii_text.h"

namespace plat {
namespace {

constexpr size_t kAttrMax = 64;
constexpr size_t kNodeNameMax = 31;
constexpr size_t kTextMax = 64;
constexpr int kParentSteps = 8;

bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A sysfs attribute: at most kAttrMax bytes, trailing white space dropped,
// anything that is not printable ASCII replaced so it cannot upset a row.
bool ReadAttr(const std::string& path, std::string* out) {
    out->clear();
    // Non-blocking, so neither the open nor the read waits on a file that would block.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char buf[kAttrMax];
    // One read of at most kAttrMax bytes: a longer attribute is cut at 64 bytes.
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n < 0) return false;
    out->assign(buf, static_cast<size_t>(n));
    while (!out->empty() && AsciiIsSpace(out->back())) out->pop_back();
    for (char& c : *out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    return true;
}

std::string Basename(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return std::string();
    return buf;
}

bool ParseHex16(const std::string& text, unsigned* out) {
    // One to four hex digits: "10c4" gives 0x10C4 (4292), while "" and "12345" fail.
    if (text.empty() || text.size() > 4) return false;
    unsigned v = 0;
    for (char c : text) {
        const int digit = AsciiHexValue(c);
        if (digit < 0) return false;
        v = v * 16 + static_cast<unsigned>(digit);
    }
    *out = v;
    return true;
}

// The 8250 driver registers ttyS0..ttyS31 on every PC whether or not a UART
// is there; those have type 0 (unknown).
bool IsPhantom8250(const std::string& ttyDir, const std::string& deviceDir) {
    std::string driver = Basename(RealPath(deviceDir + "/driver"));
    // Matches when the device folder itself is named serial8250 or when its driver link resolves
    // to serial8250.
    if (Basename(deviceDir) != "serial8250" && driver != "serial8250") return false;
    std::string type;
    return ReadAttr(ttyDir + "/type", &type) && type == "0";
}

void ReadUsbParent(const std::string& deviceDir, const std::string& root, SerialDeviceEntry* e) {
    std::string dir = deviceDir;
    // Climbs one path component per step, at most kParentSteps levels, and stops once the path is
    // no longer than the root, so it stays inside the sysfs tree.
    for (int step = 0; step < kParentSteps && dir.size() > root.size(); ++step) {
        std::string vid, pid;
        if (ReadAttr(dir + "/idVendor", &vid) && ReadAttr(dir + "/idProduct", &pid)) {
            unsigned v = 0, p = 0;
            // The first folder holding both id files ends the search; if either id is not hex, the
            // entry gets no name and no id.
            if (!ParseHex16(vid, &v) || !ParseHex16(pid, &p)) return;
            std::string serial, maker, product;
            ReadAttr(dir + "/serial", &serial);
            ReadAttr(dir + "/manufacturer", &maker);
            ReadAttr(dir + "/product", &product);
            char id[32];
            // Vendor 0x403 and product 0x6001 give "USB\VID_0403&PID_6001\" followed by the
            // serial, then the whole is cut to 64 characters.
            std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X\\", v, p);
            e->instanceId = (id + serial).substr(0, kTextMax);
            e->hasInstanceId = true;
            std::string friendly = maker;
            // The space goes only between two non-empty parts, so a missing maker or product
            // leaves no stray space.
            if (!maker.empty() && !product.empty()) friendly += ' ';
            friendly += product;
            if (!friendly.empty()) {
                e->friendlyName = friendly.substr(0, kTextMax);
                e->hasFriendlyName = true;
            }
            return;
        }
        size_t slash = dir.find_last_of('/');
        // A slash at index 0 means the path is "/x", and nothing above it is worth climbing to.
        if (slash == std::string::npos || slash == 0) return;
        dir.erase(slash);
    }
}

// ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (AsciiIsDigit(a[i]) && AsciiIsDigit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && AsciiIsDigit(a[ie])) ++ie;
            while (je < b.size() && AsciiIsDigit(b[je])) ++je;
            std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            // Leading zeros are stripped, so "007" and "7" compare equal. An all-zero run gives
            // npos, which min clamps to the size, leaving an empty string.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            // A shorter digit run is the smaller number: "2" beats "10" on length alone, without
            // comparing characters.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one name is a prefix of the other, the one with fewer characters left sorts first;
    // equal names give false, as a strict ordering for std::sort requires.
    return a.size() - i < b.size() - j;
}

}  // namespace

std::string SysfsRoot() {
    const char* root = std::getenv("VORN_SYSFS_ROOT");
    // An empty variable counts as unset.
    return root && *root ? std::string(root) : std::string("/sys");
}

bool DeviceWalkAvailable() { return IsDir(SysfsRoot()); }

std::vector<SerialDeviceEntry> WalkSerialDevices() {
    std::vector<SerialDeviceEntry> out;
    // Resolved, so the length test in ReadUsbParent compares against the same real path that
    // device links resolve into.
    const std::string root = RealPath(SysfsRoot());
    if (root.empty()) return out;
    const std::string classDir = root + "/class/tty";
    DIR* d = ::opendir(classDir.c_str());
    if (!d) return out;
    std::vector<std::string> names;
    while (dirent* ent = ::readdir(d)) {
        std::string name = ent->d_name;
        // Longer names are skipped, which keeps portName within 31 characters.
        if (name == "." || name == ".." || name.size() > kNodeNameMax) continue;
        names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), NaturalLess);

    for (const std::string& name : names) {
        const std::string ttyDir = classDir + "/" + name;
        const std::string deviceDir = RealPath(ttyDir + "/device");
        // Reaching this point means the name has a device link.
        if (deviceDir.empty()) continue;  // virtual terminals, pseudo-terminals: no device behind them
        if (IsPhantom8250(ttyDir, deviceDir)) continue;
        SerialDeviceEntry e;
        e.portName = name;
        ReadUsbParent(deviceDir, root, &e);
        out.push_back(std::move(e));
    }
    return out;
}

StatusCode SetDeviceFriendlyName(const SerialDeviceEntry&, const char*) { return ERR_UNSUPPORTED; }

}  // namespace plat
