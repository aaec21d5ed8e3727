// The catalog manager: the worker's model of the wallpaper library, the
// program files of the newest version, the version tokens of the catalog,
// the download task pool, and the one XML document object through which
// every catalog and local state document is read and written.
//
// Owned by the navigator bar, which creates and frees it; used by the
// worker thread only (the windows keep their own model). Nothing here is
// locked.
#pragma once

#include "catalog/ProgramFileRetry.h"
#include "core/MainSetupFiles.h"
#include "core/Msxml.h"
#include "core/XmlTree.h"
#include "core/WallLastVers.h"
#include "core/WallServers.h"
#include "download/WallTaskThread.h"

#include <functional>
#include <string>

// The points of a document save after which a test may stop it, as if the
// process had died there.
enum class TSaveStep {
    TextWritten,   // the XML text is in a temporary file
    Packed,        // the new container lies beside the old one
    Replaced,      // the new container has taken the old one's name
};

// True when the program file's container is in the update folder with the
// digest the list gives (Totalxyz).
bool ProgramFileReady(const TWallLastVer& entry);

class TDownLoadFiles {
public:
    TDownLoadFiles() = default;
    ~TDownLoadFiles() = default;
    TDownLoadFiles(const TDownLoadFiles&) = delete;
    TDownLoadFiles& operator=(const TDownLoadFiles&) = delete;

    TMainSetupFiles Model;         // the worker's model; the documents describe it
    TWallTaskThread TaskThread;    // the download task pool
    TWallLastVers LastVers;        // program files of the newest version
    TWallServers Servers;          // server list of the catalog summary; kept, not used
    bool ProgramFilesPending = false;   // program-file downloads were queued
    TProgramFileRetry ProgramRetry;     // program files waiting to be tried again

    // Version tokens of the newest catalog summary read ("!" each after a
    // failed read) and of the lists already applied ("?" each without a
    // kept summary). Opaque; only compared for equality.
    std::string CategoryTotal, FileTotal, LastVerTotal;
    std::string OldCategoryTotal, OldFileTotal, OldLastVerTotal;
    // Text of the last catalog summary processed: the same summary is
    // processed once.
    std::string FileTotalXml;

    TWallCategorys& Categorys() { return Model.Categorys; }
    TWallSubjects& Subjects() { return Model.Subjects; }
    TWallSubjects& DSubjects() { return Model.DSubjects; }
    TWallPapers& Papers() { return Model.Papers; }
    TWallUser& User() { return Model.User; }
    TWallParas& Paras() { return Model.Paras; }
    TWallAds& Ads() { return Model.Ads; }
    TWallHttpTaskes& Tasks() { return TaskThread.Taskes(); }

    // The document object, made on first use by the calling thread, which
    // must have initialised COM; null when it cannot be made. Made lazily,
    // not in the constructor, because the bar creates the manager on the
    // main thread while only the worker's apartment may use the object.
    IXMLDOMDocument* Document();
    // Lets the document object go; the worker calls it before it releases
    // COM. The next Document() makes a new one.
    void ReleaseDocument() { document_.Reset(); }

    // ---- Documents ---------------------------------------------------

    // Unpacks the container and loads its XML into Document(). False when
    // the container is missing or damaged or its text is not XML.
    bool LoadDocument(const std::string& path);
    // Saves Document() into a container at path. The old container is
    // replaced only by a complete new one that loads again: the text goes
    // into a temporary file, is packed beside the target and then moved
    // over it. On any failure the previous file stays; false.
    bool SaveDocument(const std::string& path);
    // The same for a document's UTF-8 text made without the DOM.
    bool SaveText(const std::string& xml, const std::string& path);

    // Catalog summary into the newest tokens, FileTotalXml and Servers.
    bool ReadFileTotal(const std::string& path);
    // Kept summary into the applied tokens and Servers.
    bool ReadOldFileTotal(const std::string& path);
    // FileTotalXml as a container at path; false when there is none.
    bool WriteOldFileTotal(const std::string& path);
    // Category list into Categorys; Subject list into Ads and Subjects.
    // False, with the lists as they were, for a document without its
    // section, one that does not read whole, and one that names nothing
    // while the list in hand names something.
    bool ReadCategories(const std::string& path);
    bool ReadFileList(const std::string& path);
    // Program-file list into LastVers; "LastVer" of "File" is required.
    bool ReadLastVersions(const std::string& path);

    // Every program file's Ready from its container on disk.
    void CheckProgramFiles();

    // ---- Local state -------------------------------------------------

    // Every local document into the model, at start-up; missing or
    // unreadable documents leave their defaults. Also settles DownloadDir.
    bool LoadAll();
    // The user's flags, wallpaper list and settings from "setupfile.xmz".
    bool ReadSetup(const std::string& path);
    bool WriteSetup(const std::string& path);
    bool SaveSetup();
    // The downloaded subjects from "downloadfile.xmz".
    bool ReadDownloadList(const std::string& path);
    bool WriteDownloadList(const std::string& path);
    bool SaveDownloadList();
    // Start-up repair and pending relocation of the download folder.
    void FixDownloadFolders();
    // Start-up: deletes the temporary files that saves cut short by a
    // killed process or a full disk left in the data folder.
    void RemoveLeftoverTemps();
    // Start-up, once the download folder is settled: deletes the temporary
    // files that downloads and moves cut short left in the picture store
    // ("new" and "download"); only names this program makes. The kept
    // pieces of downloads cut short stay while the catalog still names
    // their picture and they are less than a week old.
    void RemoveStoreLeftovers();

    // ---- Refresh (Refresh.cpp) ------------------------------------------

    // After a new subject list was read: the user's flags, sizes, wallpaper
    // list and settings of the snapshot carried into Model.
    void RestoreUserChoices(const TMainSetupFiles& snapshot);
    // Main thread, while the worker waits: the worker's lists into the
    // windows' model, the windows' choices back into Model. With modelCopy,
    // an exact copy of Model that the worker made beforehand, the view
    // takes its categories and subjects instead of copies made here, and
    // the view's old ones are left in it for the worker to free: the
    // windows then wait only for the merge itself.
    void MergeIntoView(TMainSetupFiles& view, TMainSetupFiles* modelCopy = nullptr);
    // Downloaded of each latest subject and image from the files in "new";
    // stops when the program closes or terminating() says so.
    void CheckLatestFiles(const std::function<bool()>& terminating = {});
    // The summary last processed as the kept copy of the applied one.
    bool SaveOldFileTotal();
    // Deletes the latest subjects' previews and pictures and the program
    // containers that the current lists no longer name.
    void PruneFiles();

    // Tests only: called after each step of SaveDocument; false stops the
    // save right there, leaving everything as a crash at that point would.
    std::function<bool(TSaveStep)> SaveStepHook;

private:
    // The container's text read by the quick reader (core/XmlTree.h); false
    // when it declines the text or the container cannot be read, which
    // broken tells apart.
    bool LoadTree(const std::string& path, TXmlTree& tree, bool& broken);
    bool ReadSummary(std::string& category, std::string& file, std::string& lastVer);
    // The save's steps after the text is in the temporary file text:
    // checked, packed beside path, moved over it. keepText when a test's
    // hook stopped the save and the text must stay.
    bool PackText(const std::string& text, const std::string& path, bool& keepText);
    bool SaveStepDone(TSaveStep step) const { return !SaveStepHook || SaveStepHook(step); }

    ComPtr<IXMLDOMDocument> document_;
};

// The setup document ("setupfile.xmz") of model as UTF-8 text, the way it
// is saved; false when a value cannot be written.
bool SetupDocumentText(const TMainSetupFiles& model, std::string& text);
// The same document built in a DOM document object (replacing its
// content), whose save gives the same text.
bool BuildSetupDocument(IXMLDOMDocument* document, const TMainSetupFiles& model);
