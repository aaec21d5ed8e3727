// The windows' side of the one place where they meet the worker: all a
// window sees of it. The windows show their own model, leave short text
// commands (core/Protocol.h) for the worker, and are told what changed by
// events that run on the main thread while the worker waits. The bar starts
// the worker and stops it. download/DownloadThread implements this; no
// window includes the worker's own headers.
//
// Main thread only.
#pragma once

#include "core/MainSetupFiles.h"

#include <functional>
#include <memory>
#include <string>

// The windows' model. Created and freed by the bar window; main thread
// only (a delivery writes it while the worker waits).
extern TMainSetupFiles* MainSetupFiles;
// The windows' picture store: the folder their model was handed with,
// empty before the first hand-over.
const std::string& ViewDownloadDir();

// Leaves a command for the worker and wakes it; nothing while no worker
// runs.
void PostCommand(const std::string& message);

// What the worker tells the windows, called on the main thread during a
// delivery; any may be unbound.
struct TWorkerEvents {
    std::function<void()> OnSetupLoaded;
    std::function<void()> OnParasChanged;
    std::function<void(char list, int subjectId)> OnSubjectDownloaded;
    std::function<void(char list, int subjectId, int no)> OnImageDownloaded;
    std::function<void()> OnCatalogChanged;
    std::function<void()> OnRotationReady;
    std::function<void()> OnDownloadsChanged;
};

// The running worker as the bar holds it.
class TWorker {
public:
    virtual ~TWorker() = default;
    // Ends the worker: a fetch in progress fails at once, and the call
    // returns when the worker has ended, serving its last delivery
    // meanwhile. Then its catalog manager and command box are freed.
    virtual void Stop() = 0;
};

// Makes the worker's catalog manager and the command box and starts the
// worker, which loads the local state and hands it over. firstArgument is
// the program's guide file, taken at start. Made after the windows' model.
std::unique_ptr<TWorker> StartWorker(const std::string& firstArgument, TWorkerEvents events);
