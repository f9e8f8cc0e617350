/*
 * Works out the per-user folders from the environment and builds the program's file paths from
 * them. UserFoldersFromEnvironment takes absolute XDG values and otherwise falls back to folders
 * under HOME. PreferencesPath and ResolveDataFolder turn those folders into the preferences file
 * and the data folder, and only the data folder is created on disk. The remaining functions split
 * and join slash-separated path strings. An empty string stands for "no folder" throughout.
 */
#include "app/app_paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable, an empty one and a relative one all come back empty, so callers treat
    // them alike as absent.
    if (!value || value[0] != '/') return {};
    return value;
}

}  // namespace

UserFolders UserFoldersFromEnvironment() {
    UserFolders folders;
    const std::string home = AbsoluteEnv("HOME");
    folders.configHome = AbsoluteEnv("XDG_CONFIG_HOME");
    // The fallback also needs an absolute HOME; without one configHome stays empty and
    // PreferencesPath returns empty.
    if (folders.configHome.empty() && !home.empty()) folders.configHome = JoinPath(home, ".config");
    folders.dataHome = AbsoluteEnv("XDG_DATA_HOME");
    if (folders.dataHome.empty() && !home.empty()) folders.dataHome = JoinPath(home, ".local/share");
    return folders;
}

std::string PreferencesPath(const std::string& configHome) {
    if (configHome.empty()) return {};
    return JoinPath(JoinPath(configHome, "Velquor Devices, Inc"), "VornBSL.conf");
}

std::string ResolveDataFolder(const std::string& dataHome, const std::string& programFolder) {
    // When dataHome cannot be created, the program's folder is used and nothing is created there.
    if (dataHome.empty() || !MakeFolders(dataHome)) return programFolder;
    const std::string folder = JoinPath(JoinPath(dataHome, "Velquor"), "VornBSL");
    // As before, a failure here is not reported: the log then cannot write.
    MakeFolders(folder);
    return folder;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // For example, "a.conf" gives ".", "/a" gives "/" and "/x/y/z" gives "/x/y".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    // This avoids a doubled slash: "/tmp/" and "a" give "/tmp/a".
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error from create_directories is not checked; is_directory decides, so a folder that
    // already existed also gives true.
    return std::filesystem::is_directory(folder, ec);
}

std::string ErrorFilePath(const std::string& folder, const std::string& caption) {
    return JoinPath(folder, caption + ".errors.txt");
}

std::string SettingsFilePath(const std::string& folder, const std::string& instrumentName) {
    return JoinPath(folder, instrumentName + ".settings.txt");
}
