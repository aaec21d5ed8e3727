/*
 * Picks, for each monitor, which stored size of a subject's picture to show and where that size's
 * file lives: a size other than the stored one sits in a folder named by SizeText beside the
 * picture. MonitorPictureFile falls back to the stored file whenever no other size applies or its
 * file cannot be read.
 */
#include "catalog/MonitorPictures.h"

#include "catalog/Rotation.h"
#include "core/TextCodec.h"

#include <algorithm>

std::string SizedPictureFile(const std::string& primaryFile, int size)
{
    const size_t slash = GbkLastSeparator(primaryFile);
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    // The size folder goes between the folder part and the name, so "...\Album\01.jpg" becomes
    // "...\Album\<SizeText>\01.jpg"; with no separator the name starts at 0 and the result is
    // "<SizeText>\01.jpg".
    return primaryFile.substr(0, name) + SizeText(size) + "\\" + primaryFile.substr(name);
}

std::string MonitorPictureFile(const TWallFileInfo& entry, int width, int height)
{
    // No size list or a negative stored size means only the stored file exists.
    if (entry.SizeList.empty() || entry.Size < 0) return entry.FileName;
    const int size = BestSize(entry.SizeList, width, height);
    if (size < 0 || size == entry.Size) return entry.FileName;
    const std::string sized = SizedPictureFile(entry.FileName, size);
    return IsReadablePicture(sized) ? sized : entry.FileName;
}

std::vector<int> ExtraMonitorSizes(const std::string& sizeList, int primarySize, const TMonitorList& monitors)
{
    std::vector<int> sizes;
    // Starts at 1, leaving out the first monitor, whose size is primarySize.
    for (size_t m = 1; m < monitors.size(); ++m) {
        const int size = BestSize(sizeList, monitors[m].Width(), monitors[m].Height());
        // The linear find keeps each size once in monitor order, so two monitors needing the same
        // size add it only once.
        if (size >= 0 && size != primarySize && std::find(sizes.begin(), sizes.end(), size) == sizes.end())
            sizes.push_back(size);
    }
    return sizes;
}
