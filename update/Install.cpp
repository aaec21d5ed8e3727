#include "update/Install.h"

#include "core/Authenticode.h"
#include "core/MyFunc.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <windows.h>

namespace {

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Keeps a copy of the installed file so the update can be undone. Copying
// (not moving) leaves the installed file where it is should the new one
// fail to go in.
bool KeepPrevious(TInstallItem& item)
{
    const std::wstring target = GbkToWide(item.Target), previous = GbkToWide(item.Previous);
    ::DeleteFileW(previous.c_str());   // from an earlier update; it says nothing about this one
    item.HadPrevious = Exists(target);
    if (!item.HadPrevious) return true;
    return EnsureFileFolder(item.Previous) && ::CopyFileW(target.c_str(), previous.c_str(), FALSE);
}

} // namespace

bool InstallFile(TInstallItem& item)
{
    // Only files that unpacked, differ from the installed ones and passed
    // the signature check get here.
    item.Installed = false;
    if (!EnsureFileFolder(item.Target) || !KeepPrevious(item)) return false;
    item.Installed = ::CopyFileW(GbkToWide(item.Unpacked).c_str(), GbkToWide(item.Target).c_str(), FALSE) != FALSE;
    return item.Installed;
}

bool Authentic(const TInstallItem& item)
{
    return !IsProgramCode(item.Unpacked) || SignedLikeThisProgram(item.Unpacked);
}

size_t RestoreAll(TInstallList& list)
{
    size_t restored = 0;
    // Last to first, the reverse of installing.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!it->Installed) continue;
        if (RestorePrevious(*it)) {
            it->Installed = false;
            ++restored;
            Trace("Update: restored " + it->Target);
        } else {
            Trace("Update: could not restore " + it->Target);
        }
    }
    return restored;
}

size_t InstallAll(TInstallList& list)
{
    size_t installed = 0;
    for (TInstallItem& item : list) {
        if (InstallFile(item)) {
            ++installed;
            Trace("Update: installed " + item.Target);
        } else {
            Trace("Update: skipped " + item.Target);
        }
    }
    return installed;
}

bool RestorePrevious(const TInstallItem& item)
{
    const std::wstring target = GbkToWide(item.Target);
    if (!item.HadPrevious) return !Exists(target) || ::DeleteFileW(target.c_str());
    return ::CopyFileW(GbkToWide(item.Previous).c_str(), target.c_str(), FALSE) != FALSE;
}
