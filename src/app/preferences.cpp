#include "app/preferences.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/app_paths.h"

namespace {

// Lines longer than this are not ours; a port name is at most 24 characters.
constexpr size_t kMaxLine = 1024;

bool ValidKey(const std::string& key)
{
    if (key.empty())
        return false;
    for (const char c : key)
        if (c == '=' || c == '\n' || c == '\r')
            return false;
    return true;
}

// Values are one line each; a line break would split a value in two.
std::string OneLine(const std::string& value)
{
    std::string out;
    for (const char c : value)
        if (c != '\n' && c != '\r')
            out += c;
    return out;
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path) : path_(std::move(path))
{
    if (path_.empty())
        return;
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        if (line.size() > kMaxLine)
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0 || line[0] == '#')
            continue;
        values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

std::optional<bool> PreferenceStore::ReadBool(const std::string& key) const
{
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    const std::string& text = it->second;
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value != 0;
}

std::optional<std::string> PreferenceStore::ReadString(const std::string& key) const
{
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void PreferenceStore::WriteBool(const std::string& key, bool value)
{
    if (ValidKey(key))
        values_[key] = value ? "1" : "0";
}

void PreferenceStore::WriteString(const std::string& key, const std::string& value)
{
    if (ValidKey(key))
        values_[key] = OneLine(value);
}

bool PreferenceStore::Save() const
{
    if (path_.empty() || !MakeFolders(FolderOf(path_)))
        return false;
    std::ostringstream text;
    for (const auto& [key, value] : values_)
        text << key << '=' << value << '\n';
    const std::string temp = path_ + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text.str();
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path_.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

Preferences LoadPreferences(const std::string& path)
{
    const PreferenceStore store(path);
    Preferences prefs;
    prefs.findAllComms = store.ReadBool("FindAllComms").value_or(false);
    prefs.verboseLog = store.ReadBool("VerboseLog").value_or(false);
    prefs.commPort = store.ReadString("CommPort");
    prefs.accessCode = store.ReadString("AccessCode");
    prefs.loaderGuardWord = store.ReadString("LoaderGuardWord");
    return prefs;
}

bool SavePreferences(const std::string& path, bool findAllComms, bool verboseLog,
                     const std::string& commPort)
{
    PreferenceStore store(path);
    store.WriteBool("FindAllComms", findAllComms);
    store.WriteBool("VerboseLog", verboseLog);
    store.WriteString("CommPort", commPort);
    return store.Save();
}
