// The main program's half of the self-update: decide when an update is due,
// refresh the updater from its downloaded container, and start it.
//
// The containers of the newest program files lie in the update folder
// (ProgramFileContainer, CatalogPaths.h). Their names are EncodeName's hex
// digits, so a listed file name never puts a container anywhere else. The
// "update" program then unpacks them, asks the user, closes this program by
// its application window, installs what changed and starts it again.
//
// Worker thread only, except RecoverUnfinishedUpdate, which the entry calls.
#pragma once

#include "catalog/WallDownloadFiles.h"

#include <functional>
#include <string>

// The main program's application title: update finds this program's
// application window by it, and captions its question with it.
inline constexpr const char* ApplicationTitle = "Tessaly";
// The updater's file name in the program folder and in the program-file list.
inline constexpr const char* UpdaterName = "update.exe";

// True when the text is not empty and is exactly this program's version.
bool IsOwnVersion(const std::string& text);

// The installed updater: the program folder, "update.exe".
std::string InstalledUpdater();
// The folder of the program-file containers: ReceiveDir, "update" (no
// trailing separator; update's first argument).
std::string UpdateFolder();
// This program's full path, from the system.
std::string OwnProgramPath();

// Replaces the installed updater by the one in its downloaded container
// when their digests differ and the new one is signed by this program's
// publisher (an unsigned program never installs it). The container is unpacked into the temporary
// folder and the unpacked copy removed afterwards. Nothing changes when
// the container is missing or broken or holds a file of another name.
// True when the installed updater was replaced.
bool RefreshUpdater();

// The updater's command line: the installed updater's path, then, each in
// double quotes and after one blank, the update folder, the program folder
// with its trailing separator, the application title and selfPath.
std::string UpdaterCommandLine(const std::string& selfPath);

// Starts a program (full path) with that command line, its window shown
// normally, and does not wait for it. Only a program signed by this
// program's publisher is started. False when it was not started.
using TProgramStarter = std::function<bool(const std::string& program, const std::string& commandLine)>;
bool StartProgram(const std::string& program, const std::string& commandLine);

// Starts the updater with UpdaterCommandLine(OwnProgramPath()) through
// start (tests capture the command line instead of starting a process).
bool StartUpdater(const TProgramStarter& start = StartProgram);

// Runs a program (full path) with that command line and waits for its end,
// at most RecoverWaitMs: its exit code, or -1 when it did not start or did
// not end in time. Only a program signed by this program's publisher runs.
using TProgramRunner = std::function<long(const std::string& program, const std::string& commandLine)>;
long RunProgram(const std::string& program, const std::string& commandLine);
constexpr unsigned long RecoverWaitMs = 5 * 60 * 1000;

// Called by the entry, before any window: when the program folder holds
// the record of an install that did not finish (the updater was cut short
// half-way), the installed updater undoes it ("/recover" in front of its
// four arguments; it may ask for administrator rights) and this waits for
// it. True when this program's own file was put back meanwhile: the entry
// then starts the program anew, so that the version put back runs. A
// failed undo is tried again at the next start, never in a loop.
bool RecoverUnfinishedUpdate(const TProgramRunner& run = RunProgram);

// The two update checks at the end of the worker's task pass, and the rule
// that the updater starts at most once per run. One object per worker run.
// Neither check starts anything once the program is closing.
class TSelfUpdate {
public:
    explicit TSelfUpdate(TDownLoadFiles& files, TProgramStarter start = StartProgram)
        : files_(files), start_(std::move(start))
    {
    }

    // Whether a program-file download is still to finish: some "F" task's
    // State is not "end" (a failed one is "end" until its retry). Called
    // before the task result pass, which clears the States it handles.
    static bool ProgramFilesUnfinished(const TWallHttpTaskes& tasks);

    // Check 1, program files arrived: when program-file downloads were
    // queued and none is unfinished, clears ProgramFilesPending, refreshes
    // the updater and starts it unless a check acted before in this run.
    // True when the updater was started now.
    bool ProgramFilesArrived(bool programFilesUnfinished);

    // Check 2, the first idle moment: with an empty task list, once per
    // run, re-checks the program files and starts the updater when all are
    // ready and the catalog names a version other than this one (an empty
    // version counts as another). True when the updater was started now.
    bool FirstIdle();

    // Set by the first check that acted in this run: check 1 when it
    // started the updater, check 2 whether or not it started it. Never
    // cleared, so later checks start nothing.
    bool UpdateStarted() const { return updateStarted_; }

private:
    bool Start();

    TDownLoadFiles& files_;
    TProgramStarter start_;
    bool updateStarted_ = false;
};
