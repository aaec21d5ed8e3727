// The process environment: values settled once at start-up, before any
// window, and the small services many parts call. Texts are GBK.
#pragma once

#include <windows.h>
#include <atomic>
#include <string>

// Set by the entry from the program's own path (trailing backslash).
extern std::string ProgramDir;
// Registry switch "Debug" = 1: talk to the web server on this machine.
extern bool DebugMode;
// Root address of the web server, no trailing separator.
extern std::string strServerURL;
// strServerURL + "/wallfiles": catalog documents and program files.
extern std::string FilesURL;
// <common app data>\Tessaly\Receive\ : documents, local state, updates.
extern std::string ReceiveDir;
// <common app data>\Tessaly\Download\ : the picture store; replaced once by
// the user's folder when the worker starts.
extern std::string DownloadDir;
// "FileVersion" of this program's version resource.
extern std::string strFileVersion;
// The navigator bar.
extern HWND NavigatorWindow;

// Set once by the bar's close handler at shutdown; fetches, HTTP threads
// and long catalog loops stop early when they see it. Read by every thread.
extern std::atomic<bool> AppClosing;

// The vendor's web site: the built-in server root and the bar's default link.
constexpr const char* VendorSiteURL = "http://wallpaper.korvane.com";

// Registry key (under HKEY_LOCAL_MACHINE) of the deployment settings.
constexpr const wchar_t* SettingsKey = L"Software\\Korvane\\Tessaly";

void InitEnvironment();
// The download folder before the user's choice replaces it.
std::string StandardDownloadDir();
// Diagnostic line to the debugger output; never writes a file.
void Trace(const std::string& line);
bool IsOnline();
// Yes/No question box owned by the window that asks, which it disables
// while it is open; IDYES (6) or IDNO (7), 0 when the owner was destroyed
// meanwhile (the box goes with it). An empty question shows nothing and
// answers IDNO.
int AskUser(HWND owner, const std::string& question);
// True when a visible window of this program has exactly that class name.
bool IsFormShown(const std::string& className);
// "FileVersion" text of an executable's version resource, empty without one.
std::string ProgramVersion(const std::string& exePath);
