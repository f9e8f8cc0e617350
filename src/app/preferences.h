// The per-user preferences: a small key=value file that stands in for the
// old registry key. Unknown keys in the file are kept when it is written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class PreferenceStore {
public:
    // Opens the store at path, reading it when it exists. An empty path or an
    // unreadable file gives an empty store (every value counts as missing).
    explicit PreferenceStore(std::string path);

    // A boolean is stored as an integer; it is true when the integer is not 0.
    // A value that is not a decimal 32-bit integer counts as missing.
    std::optional<bool> ReadBool(const std::string& key) const;
    std::optional<std::string> ReadString(const std::string& key) const;

    void WriteBool(const std::string& key, bool value);
    void WriteString(const std::string& key, const std::string& value);

    // Writes the store back (its folder is created when missing). The file is
    // replaced as a whole, so a failed write leaves the old one intact.
    bool Save() const;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::map<std::string, std::string> values_;
};

// The window's three preferences.
struct Preferences {
    bool findAllComms = false;
    bool verboseLog = false;
    std::optional<std::string> commPort;  // absent: no stored port
    // Overrides of the built-in access code and loader guard word; read only,
    // never written back (unknown keys are kept in the file as they are).
    std::optional<std::string> accessCode;
    std::optional<std::string> loaderGuardWord;
};

Preferences LoadPreferences(const std::string& path);
bool SavePreferences(const std::string& path, bool findAllComms, bool verboseLog,
                     const std::string& commPort);
