// Names and places of the earlier settings files beside the usual one.
#include "instrument/settings/keep.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "instrument/settings/file_format.h"

namespace {

constexpr const char* kEnding = ".settings.txt";
constexpr const char* kSerialMark = " SN ";
constexpr const char* kUnknownSerial = "unknown";
constexpr size_t kSerialBytesMax = 32;
// Names tried one by one before the folder is looked through for the
// highest number in use.
constexpr int kKeptNamesTried = 99;

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// folder, the name before its ending, and the ending ("" when path does not
// end in ".settings.txt").
struct NameParts {
    std::string folder, stem, ending;
};

NameParts Split(const std::string& path) {
    NameParts p;
    const size_t slash = path.rfind('/');
    p.folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (EndsWith(base, kEnding) && base.size() > std::strlen(kEnding)) {
        p.ending = kEnding;
        base.resize(base.size() - p.ending.size());
    }
    p.stem = base;
    return p;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The serial number comes from the instrument or a file: nothing of it may
// reach the path as it stands but letters, digits and '-'. Every other byte
// becomes "_XX", so two serial numbers never share a name.
std::string SafeSerial(const std::string& serial) {
    if (serial.empty()) return kUnknownSerial;
    std::string out;
    const size_t n = std::min(serial.size(), kSerialBytesMax);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(serial[i]);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", c);
            out += hex;
        }
    }
    return out;
}

int64_t ModifiedNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The serial-number part of a kept file's name: what stands between the
// mark and the ending, less a " (k)" that tells copies apart.
std::string KeptNameSerial(const std::string& name, const std::string& prefix, const std::string& ending, int* k) {
    std::string mid = name.substr(prefix.size(), name.size() - prefix.size() - ending.size());
    *k = 1;
    const size_t open = mid.rfind(" (");
    if (open != std::string::npos && mid.size() > open + 3 && mid.back() == ')') {
        const std::string digits = mid.substr(open + 2, mid.size() - open - 3);
        if (digits.size() <= 9 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            *k = std::stoi(digits);
            mid.resize(open);
        }
    }
    return mid;
}

bool IsKeptName(const std::string& name, const std::string& prefix, const std::string& ending) {
    return name.size() > prefix.size() + ending.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           EndsWith(name, ending) && !EndsWith(name, kTempSuffix) && !EndsWith(name, kPreviousSuffix);
}

// The highest " (k)" in use beside path for the written form of a serial,
// among the names that end with after behind the usual ending.
int HighestKeptNumber(const SettingsDir& folder, const NameParts& p, const std::string& safe, const char* after) {
    const std::string prefix = p.stem + kSerialMark;
    const std::string ending = p.ending + after;
    int highest = 0;
    if (DIR* dir = DirOpenFolder(folder, p.folder)) {
        while (const dirent* d = readdir(dir)) {
            const std::string name = d->d_name;
            if (!IsKeptName(name, prefix, ending)) continue;
            int k = 1;
            if (KeptNameSerial(name, prefix, ending, &k) == safe && k > highest) highest = k;
        }
        closedir(dir);
    }
    return highest;
}

bool Stat(const SettingsDir& dir, const std::string& path, EarlierRole role, EarlierPath* out) {
    struct stat st {};
    if (DirLstat(dir, path, &st) != 0) return false;
    out->path = path;
    out->role = role;
    out->regular = S_ISREG(st.st_mode);
    out->size = static_cast<int64_t>(st.st_size);
    out->savedNs = ModifiedNs(st);
    return true;
}

}  // namespace

std::string KeptSettingsFilePath(const char* path, const std::string& serial, int k) {
    if (!path || !path[0]) return {};
    const NameParts p = Split(path);
    std::string name = p.stem + kSerialMark + SafeSerial(serial);
    if (k > 1) name += " (" + std::to_string(k) + ")";
    return Join(p.folder, name + p.ending);
}

std::vector<EarlierPath> EarlierSettingsPaths(const SettingsDir& folder, const char* path, const std::string& unit,
                                              size_t* unread) {
    std::vector<EarlierPath> out;
    if (unread) *unread = 0;
    if (!path || !path[0]) return out;
    EarlierPath e;
    if (Stat(folder, path, EarlierRole::Usual, &e)) out.push_back(e);
    if (Stat(folder, std::string(path) + kPreviousSuffix, EarlierRole::Previous, &e)) out.push_back(e);

    const NameParts p = Split(path);
    const std::string prefix = p.stem + kSerialMark;
    const std::string own = unit.empty() ? std::string() : SafeSerial(unit);
    std::vector<EarlierPath> mine, others;
    if (DIR* dir = DirOpenFolder(folder, p.folder)) {
        while (const dirent* d = readdir(dir)) {
            const std::string name = d->d_name;
            if (!IsKeptName(name, prefix, p.ending)) continue;
            if (!Stat(folder, Join(p.folder, name), EarlierRole::Kept, &e) || !e.regular) continue;
            int k = 1;
            if (!own.empty() && KeptNameSerial(name, prefix, p.ending, &k) == own)
                mine.push_back(e);
            else
                others.push_back(e);
        }
        closedir(dir);
    }
    auto newestFirst = [](const EarlierPath& a, const EarlierPath& b) {
        return a.savedNs != b.savedNs ? a.savedNs > b.savedNs : a.path < b.path;
    };
    std::sort(others.begin(), others.end(), newestFirst);
    if (others.size() > kKeptFilesMax) {
        if (unread) *unread = others.size() - kKeptFilesMax;
        others.resize(kKeptFilesMax);
    }
    mine.insert(mine.end(), others.begin(), others.end());
    std::sort(mine.begin(), mine.end(), newestFirst);
    out.insert(out.end(), mine.begin(), mine.end());
    return out;
}

namespace {

// Moves from to the first free kept name of serial, followed by after,
// never over an existing file.
std::string MoveToKeptName(const SettingsDir& dir, const char* path, const std::string& from, const std::string& serial,
                           const char* after, int* err) {
    int dummy = 0;
    if (!err) err = &dummy;
    *err = 0;
    if (!path || !path[0]) {
        *err = EINVAL;
        return {};
    }
    auto tryName = [&](int k, bool* taken) {
        *taken = false;
        const std::string to = KeptSettingsFilePath(path, serial, k) + after;
        int e = 0;
        if (DirMoveNoReplace(dir, from, to, &e)) return to;
        if (e == EEXIST)
            *taken = true;
        else
            *err = e;
        return std::string();
    };
    bool taken = true;
    for (int k = 1; k <= kKeptNamesTried && taken; ++k) {
        const std::string to = tryName(k, &taken);
        if (!to.empty()) return to;
    }
    // Many files of one serial number (or of none): past the highest number
    // in use, so no count of them can stop a capture.
    for (int tries = 0; taken && tries < 8; ++tries) {
        const int highest = HighestKeptNumber(dir, Split(path), SafeSerial(serial), after);
        if (highest >= 1000000000) break;
        const std::string to = tryName(highest + 1, &taken);
        if (!to.empty()) return to;
    }
    if (*err == 0) *err = EEXIST;
    return {};
}

}  // namespace

std::string KeepSettingsFileAside(const SettingsDir& dir, const char* path, const std::string& from,
                                  const std::string& serial, int* err) {
    return MoveToKeptName(dir, path, from, serial, "", err);
}

std::string DiscardSettingsFile(const SettingsDir& dir, const char* path, const std::string& from,
                                const std::string& serial, int* err) {
    return MoveToKeptName(dir, path, from, serial, kDiscardedSuffix, err);
}

bool MoveSettingsFile(const SettingsDir& dir, const std::string& from, const std::string& to, int* err) {
    int dummy = 0;
    return DirMoveNoReplace(dir, from, to, err ? err : &dummy);
}
