// Process-wide settings of the program: the language index, the per-user folders, the profile and
// the clean-up of temporary files left by an earlier run.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The language index chosen at start-up: 0 Chinese, 1 English, 2 French, 3 German. 1 until set.
// The string tables know only 0 and 1; documents receive the full index.
extern int g_nLanguage;

namespace appenv {

// Profile: organisation "LUMRIT", application "Tessaron" (user scope). The language is read from
// the group "Lumerit", value "LumeritLanguage"; the undo folder from "UndoFile"/"UndoFilePath";
// the recent files from "Recent File List"/"File1".."File4".
inline constexpr const char* kProfileOrganisation = "LUMRIT";
inline constexpr const char* kProfileApplication = "Tessaron";
inline constexpr const char* kLanguageKey = "Lumerit/LumeritLanguage";
inline constexpr const char* kUndoFolderKey = "UndoFile/UndoFilePath";
inline constexpr const char* kRecentGroup = "Recent File List";
inline constexpr int kRecentFileCount = 4;

// Name of the clipboard temporary file and the tags of files a run leaves behind.
inline constexpr const char* kClipboardFileName = "TesClpBrd2003lmrt.lumerittmp";
inline constexpr const char* kTempFileTag = "lumerittmp";
inline constexpr const char* kUndoFileTag = "lumeritund";

// The user profile. Works (with defaults) when the file is missing, unreadable or unwritable.
std::unique_ptr<QSettings> OpenProfile();

// The language index of a language name: exact, case-sensitive "Chinese" 0, "English" 1,
// "French" 2, "German" 3; anything else 1.
int LanguageFromName(const QString& name);
// Reads the language from the profile: a missing value gives 1.
int ReadLanguage(QSettings& profile);

// The folder of the executable, ending with "/".
QString ProgramFolder();
// The user's private folder of temporary files (clipboard file, pixel files), ending with "/";
// created with mode 0700 when missing. Empty when it cannot be made.
QString PrivateTempFolder();
// The default undo folder: a per-user cache folder, ending with "/"; created with mode 0700.
// Empty when it cannot be made.
QString DefaultUndoFolder();
// The folder where the running instance keeps its lock and its socket, ending with "/".
QString RuntimeFolder();

// Creates a folder (and its parents) with mode 0700 for the folders it creates; true when it
// exists afterwards as a usable folder.
bool EnsurePrivateFolder(const QString& folder);
// True when the path names an existing folder that this user can write into.
bool IsUsableFolder(const QString& folder);
// The folder with a trailing "/".
QString WithSlash(const QString& folder);

// Removes the files of a folder whose names contain the temporary-file or undo-file tag, that
// belong to this user and that no running process holds (each is tried with a non-blocking
// exclusive lock, so files in use must be held under flock). Returns the number removed.
// Sub-folders and links are left alone.
int RemoveLeftoverFiles(const QString& folder);

} // namespace appenv
