// Where the earlier settings files of one settings path lie: the usual file,
// its ".prev" copy and the files kept aside beside them, and moving a file
// aside without replacing anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/settings/folder.h"
#include "instrument/settings/questions.h"

struct EarlierPath {
    std::string path;
    EarlierRole role = EarlierRole::Usual;
    bool regular = false;  // a regular file (links are not followed)
    int64_t size = 0;
    int64_t savedNs = 0;
};

// What stands at the usual path and its ".prev" (when anything does), then
// the kept files of path's name (regular files only), newest first: every
// one kept under unit's serial number (when unit is not empty), however many
// others there are, and the newest kKeptFilesMax of the rest. *unread: how
// many of the rest were left out. Looked up in the folder dir holds.
std::vector<EarlierPath> EarlierSettingsPaths(const SettingsDir& dir, const char* path,
                                              const std::string& unit = std::string(), size_t* unread = nullptr);
constexpr size_t kKeptFilesMax = 64;

// Moves the file at from to the first free kept name of serial beside path,
// never over an existing file. The new path, or "" when it could not be
// moved (*err: the system error).
std::string KeepSettingsFileAside(const SettingsDir& dir, const char* path, const std::string& from,
                                  const std::string& serial, int* err);
// Moves from to to, never over an existing file. False with *err.
bool MoveSettingsFile(const SettingsDir& dir, const std::string& from, const std::string& to, int* err);

// The ending of a settings file the user discarded: no name that ends so is
// ever read as a settings file again.
constexpr const char* kDiscardedSuffix = ".discarded";
// As KeepSettingsFileAside, to a discarded name ("<kept name>.discarded"):
// its bytes stay in the folder, never read nor offered again.
std::string DiscardSettingsFile(const SettingsDir& dir, const char* path, const std::string& from,
                                const std::string& serial, int* err);
