// Where the program keeps its files: the per-user preferences file under the
// XDG configuration folder (in place of the old registry key), and the data
// folder for the log and the settings file under the XDG data folder.
#pragma once

#include <string>

// The folders as the environment gives them; empty when there is none.
struct UserFolders {
    std::string configHome;  // $XDG_CONFIG_HOME, else $HOME/.config
    std::string dataHome;    // $XDG_DATA_HOME, else $HOME/.local/share
};

// Reads XDG_CONFIG_HOME, XDG_DATA_HOME and HOME. A relative XDG value is
// ignored, as the XDG rules say.
UserFolders UserFoldersFromEnvironment();

// "Velquor Devices, Inc/VornBSL.conf" under configHome; empty without one.
std::string PreferencesPath(const std::string& configHome);

// dataHome + "/Velquor/VornBSL", created (with dataHome) when missing; the
// program's own folder, with nothing created, when there is no data home.
std::string ResolveDataFolder(const std::string& dataHome, const std::string& programFolder);

// The folder that holds the file at path ("." when path has no folder part).
std::string FolderOf(const std::string& path);
// The last part of path (the file name without its folders).
std::string FileNameOf(const std::string& path);

// folder + "/" + name.
std::string JoinPath(const std::string& folder, const std::string& name);

// Creates folder and its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& folder);

// "<caption>.errors.txt" and "<name>.settings.txt" in folder.
std::string ErrorFilePath(const std::string& folder, const std::string& caption);
std::string SettingsFilePath(const std::string& folder, const std::string& instrumentName);
