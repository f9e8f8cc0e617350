#include "app/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "app/app_paths.h"
#include "platform/file_io.h"

namespace {

bool ValidKey(const std::string& key) {
    if (key.empty() || key[0] == '#') return false;
    for (const char c : key)
        if (c == '=' || c == '\n' || c == '\r') return false;
    return true;
}

// Values are one line each; a line break would split a value in two.
std::string OneLine(const std::string& value) {
    std::string out;
    for (const char c : value)
        if (c != '\n' && c != '\r') out += c;
    return out;
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    // Only a regular file of a preferences file's size: a FIFO, a device or
    // a link to one must not stall the start-up.
    std::string text;
    int err = 0;
    const plat::FileRead r = plat::ReadRegularFile(path_.c_str(), kMaxFileBytes, false, &text, &err);
    if (r == plat::FileRead::Ok)
        Parse(text);
    else if (!(r == plat::FileRead::OpenFailed && err == ENOENT))
        refused_ = true;
}

void PreferenceStore::Parse(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        Line line;
        line.text = text.substr(pos, end - pos);
        pos = end + 1;
        std::string bare = line.text;
        if (!bare.empty() && bare.back() == '\r') bare.pop_back();
        const size_t eq = bare.find('=');
        if (bare.size() <= kMaxLine && eq != std::string::npos && ValidKey(bare.substr(0, eq))) {
            line.key = bare.substr(0, eq);
            line.value = bare.substr(eq + 1);
        }
        lines_.push_back(std::move(line));
    }
    firstNew_ = lines_.size();
}

const PreferenceStore::Line* PreferenceStore::Find(const std::string& key) const {
    // The last line of a key counts, as a later line overrides an earlier one.
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

std::optional<bool> PreferenceStore::ReadBool(const std::string& key) const {
    const Line* line = Find(key);
    if (!line) return std::nullopt;
    const std::string& text = line->value;
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value != 0;
}

std::optional<std::string> PreferenceStore::ReadString(const std::string& key) const {
    const Line* line = Find(key);
    if (!line) return std::nullopt;
    return line->value;
}

void PreferenceStore::Set(const std::string& key, const std::string& value) {
    if (!ValidKey(key)) return;
    Line fresh{key + "=" + value, key, value};
    bool found = false;
    for (Line& line : lines_) {
        if (line.key == key) {
            line = fresh;
            found = true;
        }
    }
    if (found) return;
    // Keys new to the file go after its own lines, in the order of their names.
    auto at = std::upper_bound(lines_.begin() + static_cast<std::ptrdiff_t>(firstNew_), lines_.end(), key,
                               [](const std::string& k, const Line& line) { return k < line.key; });
    lines_.insert(at, std::move(fresh));
}

void PreferenceStore::WriteBool(const std::string& key, bool value) { Set(key, value ? "1" : "0"); }

void PreferenceStore::WriteString(const std::string& key, const std::string& value) { Set(key, OneLine(value)); }

bool PreferenceStore::Save() const {
    // What could not be read is not ours to replace.
    if (path_.empty() || refused_ || !MakeFolders(FolderOf(path_))) return false;
    std::string text;
    for (const Line& line : lines_) text += line.text + '\n';
    // A fresh name each time, created 0600 and exclusively: the file may
    // hold the access code, and nothing else may have it open or linked.
    std::string temp = path_ + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && plat::WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

Preferences LoadPreferences(const std::string& path) {
    const PreferenceStore store(path);
    Preferences prefs;
    prefs.findAllComms = store.ReadBool("FindAllComms").value_or(false);
    prefs.verboseLog = store.ReadBool("VerboseLog").value_or(false);
    prefs.commPort = store.ReadString("CommPort");
    prefs.accessCode = store.ReadString("AccessCode");
    prefs.loaderGuardWord = store.ReadString("LoaderGuardWord");
    return prefs;
}

bool SavePreferences(const std::string& path, bool findAllComms, bool verboseLog, const std::string& commPort) {
    PreferenceStore store(path);
    store.WriteBool("FindAllComms", findAllComms);
    store.WriteBool("VerboseLog", verboseLog);
    store.WriteString("CommPort", commPort);
    return store.Save();
}
