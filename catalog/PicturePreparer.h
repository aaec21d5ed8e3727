// Pictures made ready for the desktop off the main thread, kept in a
// folder of the program's data folder:
// - a picture the desktop cannot take as it is (a format other than JPEG,
//   PNG, BMP, GIF and TIFF, or a JPEG whose EXIF orientation turns it) is
//   converted once into an upright JPEG, kept by the source's path, size
//   and time, and removed when the source goes;
// - a picture on a disk that may go away or hang (a removable disk, a
//   share) is copied here first, so the desktop and the main thread only
//   ever read a local file; such calls run with a time limit.
// It also copies a picture into the favourites folder.
//
// Threads: one thread of its own takes the requests in order; the main
// thread posts them and takes the results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The name a picture's kept conversion (or copy) has: a digest of its path,
// then one of its size and time, and the extension it is kept under.
std::string PreparedName(const std::string& source, unsigned long long size, unsigned long long time,
                         const std::string& extension);
// True when the picture on a fixed disk must be converted before the desktop
// takes it; reads the file's first bytes for a JPEG's orientation.
bool NeedsConversion(const std::string& source);
// The kept conversion in folder of the picture on a fixed disk as it is now;
// empty when there is none.
std::string KeptConversion(const std::string& folder, const std::string& source);

class TPicturePreparer {
public:
    // folder: where the prepared pictures are kept (with a separator at its
    // end); resultsWaiting is called on the preparer's thread when results
    // wait to be taken.
    TPicturePreparer(std::string folder, std::function<void()> resultsWaiting);
    // Stops after the request under way; a copy that hangs on a disk is
    // left to end by itself.
    ~TPicturePreparer();
    TPicturePreparer(const TPicturePreparer&) = delete;
    TPicturePreparer& operator=(const TPicturePreparer&) = delete;

    // Main thread. A file the desktop can take for source; awayable: the
    // source is on a removable disk or a share.
    void Prepare(uint64_t id, const std::string& source, bool awayable);
    // A copy of source in folder under its own name (a free name when that
    // is taken by another file; nothing when the same file is there).
    void CopyInto(uint64_t id, const std::string& source, const std::string& folder, bool awayable);
    // The source left its folder: its conversions go.
    void SourceGone(const std::string& source);

    struct TResult {
        uint64_t Id = 0;
        std::string Source;
        std::string File;   // the prepared picture or the copy; empty when it failed
    };
    std::vector<TResult> TakeResults();

    // Main thread, for a picture on a fixed disk: its kept conversion when
    // one is there for the picture as it is now, else empty.
    std::string KeptFor(const std::string& source) const;

    // The most the folder holds, in bytes; the oldest pictures go first.
    static constexpr unsigned long long Budget = 512ULL * 1024 * 1024;
    // How long a copy from a disk that may hang may take, in milliseconds.
    static constexpr unsigned long CopyLimitMs = 60000;

    struct TCore;

private:
    std::shared_ptr<TCore> core_;
    void* thread_ = nullptr;
};
