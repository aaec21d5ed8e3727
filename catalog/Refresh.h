// The catalog manager's life on the worker thread: its start-up, the
// refresh cycle that keeps the catalog in step with the server, and the
// housekeeping once every download has ended.
//
// The refresh fetches the small catalog summary and only the lists whose
// version token differs from the applied one. The applied category and
// subject tokens move forward only when both changed lists were fetched
// (or when all downloads end, which keeps the newest summary); the
// program-file token counts as applied at once.
//
// The worker reports to the windows through a sender it supplies. A send
// is synchronous: when it returns, the main-thread side has run (for
// "NewToMainSetupFiles" that includes MergeIntoView on the windows' model).
#pragma once

#include "catalog/WallDownloadFiles.h"
#include "core/Protocol.h"

#include <functional>
#include <string>

// Hands one notification to the main thread and waits until it is handled.
using TNotify = std::function<void(const std::string& notice)>;
// The worker's terminate request; an empty one never asks.
using TTerminating = std::function<bool()>;

// The notifications sent from here (core/Protocol.h).
inline constexpr const char* NoticeSetupLoaded = msg::SetupLoaded;
inline constexpr const char* NoticeCatalogChanged = msg::CatalogChanged;
inline constexpr const char* NoticeDownloadEnd = msg::DownloadEnd;

// Loads the local state, repairs the download folder, sends
// "InitMainSetupFiles" (and "WebDownload:" with firstArgument when there is
// one), and queues every preview, picture and program file still missing.
// Later steps are skipped once the program closes or terminating() asks.
void CatalogStartUp(TDownLoadFiles& files, const TNotify& notify, const std::string& firstArgument,
                    const TTerminating& terminating = {});

// One refresh: the summary, then each changed list, the merge into the
// windows' model and the downloads that follow. False when the cycle ended
// after the summary (not fetched, not readable, or the one processed last);
// true when the summary was processed.
bool RefreshCycle(TDownLoadFiles& files, const TNotify& notify, const TTerminating& terminating = {});

// The task list has run empty: keep the newest summary as the applied one,
// delete what the lists no longer name, send "DownloadEnd".
void DownloadsEnded(TDownLoadFiles& files, const TNotify& notify);
