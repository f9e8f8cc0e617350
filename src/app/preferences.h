// The per-user preferences: a small key=value file that stands in for the
// old registry key. It may carry the access code and the loader guard word,
// so it is read only when it is a small regular file and written readable by
// its owner alone. Comment lines and keys the program does not know are kept
// where they are when it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PreferenceStore {
public:
    // A file larger than this is not a preferences file; it is not read.
    static constexpr size_t kMaxFileBytes = 64 * 1024;
    // Lines longer than this are not ours (a port name is at most 24
    // characters); they are ignored when read and kept as they are.
    static constexpr size_t kMaxLine = 1024;

    // Opens the store at path, reading it when it exists. An empty path, a
    // file that cannot be read, or one that is not a regular file of at most
    // kMaxFileBytes gives an empty store (every value counts as missing).
    explicit PreferenceStore(std::string path);

    // A boolean is stored as an integer; it is true when the integer is not 0.
    // A value that is not a decimal 32-bit integer counts as missing.
    std::optional<bool> ReadBool(const std::string& key) const;
    std::optional<std::string> ReadString(const std::string& key) const;

    void WriteBool(const std::string& key, bool value);
    void WriteString(const std::string& key, const std::string& value);

    // Writes the store back (its folder is created when missing) through a
    // new file of mode 0600 that then replaces the old one, so a failed write
    // leaves the old file intact. A file that was there but refused (a FIFO,
    // a device, too large) is left alone and false is returned.
    bool Save() const;

    const std::string& Path() const { return path_; }

private:
    struct Line {
        std::string text;  // the line as it was read (without its line end)
        std::string key;   // empty: not a key=value line of ours
        std::string value;
    };
    void Parse(const std::string& text);
    const Line* Find(const std::string& key) const;
    void Set(const std::string& key, const std::string& value);

    std::string path_;
    bool refused_ = false;
    std::vector<Line> lines_;
    size_t firstNew_ = 0;  // lines from here on were added, not read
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
bool SavePreferences(const std::string& path, bool findAllComms, bool verboseLog, const std::string& commPort);
