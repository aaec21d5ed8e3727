// The main thread's side of local pictures: the local folders on the
// wallpaper list (catalog/FolderLibrary.h) feeding the rotation list, the
// pictures made ready for the desktop (catalog/PicturePreparer.h), the
// hidden pictures (catalog/PictureBans.h), and the bar's commands for the
// current picture.
//
// Made by the bar before the worker starts; it installs itself into the
// rotation (catalog/Rotation.h: the folder source, the check before a step
// takes a picture, the hand-on to the setters) and takes itself out again.
// The rotation list never waits for a disk: a folder's pictures join it as
// its thread lists them; a step passes over the pictures of a folder whose
// disk is away (or not yet looked at) and over hidden ones, and never
// touches a file on a removable disk or a share (the preparer copies it
// first).
//
// Main thread only; the threads behind it call Wake, and the owner then
// calls Pump on the main thread.
#pragma once

#include "catalog/FolderLibrary.h"
#include "catalog/PictureBans.h"
#include "catalog/PicturePreparer.h"
#include "catalog/Rotation.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

// The files of the data folder (ReceiveDir): the folders' kept index, the
// hidden pictures, and the folder of converted and copied pictures.
inline constexpr const char* FolderIndexName = "folders.idx";
inline constexpr const char* HiddenPicturesName = "hidden.txt";
inline constexpr const char* PreparedFolderName = "pictures";

class TLocalPictures : public TFolderSource {
public:
    struct TOptions {
        std::string IndexFile;      // the folder library's kept index
        std::string PreparedFolder; // converted and copied pictures, with a separator at its end
        std::string BansFile;
        std::shared_ptr<TFolderDisk> Disk;   // null: the system's
        TFolderLibrary::TTimes Times;
        // Called on any thread when news waits: the owner posts itself a
        // message and calls Pump on the main thread.
        std::function<void()> Wake;
        // How long the start's wallpaper waits for folders still listed the
        // first time, in milliseconds.
        unsigned long ReadyLimit = 3000;
    };

    // The options from the data folder (ReceiveDir) with the given wake,
    // then changed by the adjustment set below, if any.
    static TOptions DefaultOptions(std::function<void()> wake);
    // Tests give the bar's local pictures a disk of their own and shorter
    // waits; an empty adjustment takes it back.
    static void SetOptionsAdjustment(std::function<void(TOptions&)> adjust);

    explicit TLocalPictures(TOptions options);
    ~TLocalPictures() override;
    TLocalPictures(const TLocalPictures&) = delete;
    TLocalPictures& operator=(const TLocalPictures&) = delete;

    // The rotation's folder source.
    bool Folder(const TWallPaper& paper, std::vector<std::string>& pictures) override;
    void Built(const std::vector<std::string>& groupKeys) override;

    // Applies what the library and the preparer have sent.
    void Pump();
    // A disk arrived or left.
    void CheckDisks();

    // The stored position (FileIndex) points where it did when it was
    // stored: every folder of the wallpaper list up to the one it falls in
    // has its pictures (from the kept index or a first listing) and its
    // disk was looked for; or the ready limit passed since the list was
    // first built.
    bool Ready() const;
    // Calls done once Ready holds (at once when it does). While something
    // waits for it, the owner calls Pump now and then, so the ready limit
    // is noticed without news.
    void WhenReady(std::function<void()> done);
    bool WaitingForReady() const { return !whenReady_.empty(); }
    // Something began to wait for Ready: the owner starts calling Pump now
    // and then.
    std::function<void()> OnWaitForReady;

    // After the rotation list changed under the bar (pictures came or went).
    std::function<void()> OnListChanged;
    // The picture a step took could not be read after all (its copy or
    // conversion failed): the bar takes the next one.
    std::function<void()> OnPictureFailed;
    // A copy into the favourites ended: the copy's path, empty on failure.
    std::function<void(const std::string& copy)> OnFavourite;

    // ---- The bar's commands for a picture of the rotation list ----
    TPictureBans& Bans() { return bans_; }
    // Hides the picture for good; false when it names none.
    bool Hide(const TWallFileInfo& entry);
    // Copies the picture into the favourites folder below the picture store
    // (FavouritesFolder), off the main thread.
    bool Favourite(const TWallFileInfo& entry, const std::string& pictureStore);
    // Opens Explorer at the picture's folder with the picture selected.
    bool OpenFolder(const TWallFileInfo& entry);

    // The favourites folder of a picture store.
    static std::string FavouritesFolder(const std::string& pictureStore);

    // How Explorer is started for OpenFolder; tests watch it instead.
    using TFolderOpener = std::function<bool(const std::string& file)>;
    static TFolderOpener SetFolderOpener(TFolderOpener opener);

    // What is known of a folder, by its root as the wallpaper list names it.
    struct TFolder {
        bool Sub = false;
        TDiskKind Kind = TDiskKind::Fixed;
        TFolderState State = TFolderState::Unknown;
        bool Listed = false;
        bool Named = false;   // on the wallpaper list at the last rebuild
        unsigned Serial = 0;  // raised when the list's entries for it were dropped
    };
    const TFolder* FolderOf(const std::string& root) const;

private:
    bool Check(const TWallFileInfo& entry);
    void HandOn(std::vector<TMonitorPicture> pictures, TShowPictures show);
    // The folder a file of the rotation list lies in, by its path.
    const TFolder* FolderOfFile(const std::string& file, std::string* root = nullptr) const;
    void Apply(TFolderChange& change);
    void Splice(TFolderChange& change);
    void Prepared(const TPicturePreparer::TResult& result);
    void CheckReady();

    TOptions options_;
    TPictureBans bans_;
    std::map<std::string, TFolder> folders_;   // by root
    std::vector<std::string> groupKeys_;       // of the last rebuild, in order
    std::set<std::string> namedNow_;           // folders met in the rebuild under way
    unsigned serials_ = 0;
    std::vector<TFolderAsked> specs_;           // what the library was last told
    std::unordered_set<std::string> unreadable_;
    unsigned long long firstBuilt_ = 0;
    bool readyReached_ = false;
    // A picture was shown: from then on the position follows its picture
    // when entries come or go. Before, it is the stored one, meant for the
    // whole list.
    bool positionLive_ = false;
    std::vector<std::function<void()>> whenReady_;

    // The step whose pictures wait for the preparer.
    struct TPending {
        uint64_t Generation = 0;
        std::vector<TMonitorPicture> Pictures;
        std::vector<std::string> Sources;   // the pictures as the step chose them
        std::vector<bool> Failed;
        std::set<size_t> Waiting;
        TShowPictures Show;
    };
    std::unique_ptr<TPending> pending_;
    uint64_t generation_ = 0;
    uint64_t favourites_ = 0;

    TPictureCheck previousCheck_;
    TPictureHandOn previousHandOn_;
    TFolderSource* previousSource_ = nullptr;

    // Last: they start threads that call Wake, and stop first.
    std::unique_ptr<TPicturePreparer> preparer_;
    std::unique_ptr<TFolderLibrary> library_;
};

// The bar's; main thread only, null while no bar runs.
extern TLocalPictures* LocalPictures;
