// The names of the short text messages between the windows and the worker
// (see download/DownloadThread.h for the way they travel). A message is a
// name, optionally followed by ":" and an argument. Both sides spell them
// only through these constants.
#pragma once

#include <string>

namespace msg {

// ---- Commands: the windows -> the worker (PostCommand) ---------------------

// The category presets changed (CategorySetup dialog's OK).
inline constexpr const char* CategorySetup = "CategorySetup";
// ":Id" - a latest / downloaded subject's ticks changed.
inline constexpr const char* SubjectSetup = "SubjectSetup";
inline constexpr const char* DSubjectSetup = "DSubjectSetup";
// ":Id" - the same with its download size: its pictures are planned anew.
inline constexpr const char* SubjectSetupSize = "SubjectSetupSize";
inline constexpr const char* DSubjectSetupSize = "DSubjectSetupSize";
// ":Id" - a downloaded subject is deleted with its pictures.
inline constexpr const char* DSubjectDelete = "DSubjectDelete";
// The wallpaper list changed.
inline constexpr const char* WallPaperSetup = "WallPaperSetup";
// The settings changed (settings dialog's OK, the bar's switch).
inline constexpr const char* SetupToDownloadFiles = "SetupToDownloadFiles";
// Run a refresh cycle now.
inline constexpr const char* CheckNew = "CheckNew";
// ":paths" - download-guide files, each path followed by CR LF. Also sent
// by the worker at start-up for the program's first argument.
inline constexpr const char* WebDownload = "WebDownload";
// Windows said the Internet settings changed (the application window's
// WM_SETTINGCHANGE): the downloads look for their way anew.
inline constexpr const char* InternetSettingsChanged = "InternetSettingsChanged";

// ---- Notices: the worker -> the windows (synchronised delivery) ------------

// The local state is loaded: the whole model is handed over.
inline constexpr const char* SetupLoaded = "InitMainSetupFiles";
// New catalog lists: merged into the windows' model.
inline constexpr const char* CatalogChanged = "NewToMainSetupFiles";
// ":Id" - a latest / downloaded subject's preview arrived.
inline constexpr const char* SubjectDownloaded = "SubjectDownloaded";
inline constexpr const char* DSubjectDownloaded = "DSubjectDownloaded";
// ":Id.No" - a latest / downloaded subject's picture arrived.
inline constexpr const char* ImageDownloaded = "ImageDownloaded";
inline constexpr const char* DImageDownloaded = "DImageDownloaded";
// The downloaded subjects changed (a guide file): handed over again.
inline constexpr const char* DSubjectRefresh = "DSubjectRefresh";
// Every download has ended.
inline constexpr const char* DownloadEnd = "DownloadEnd";

// name ":" argument.
inline std::string With(const char* name, const std::string& argument)
{
    std::string message = name;
    message += ':';
    message += argument;
    return message;
}

} // namespace msg
