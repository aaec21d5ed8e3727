// Putting the changed program files in place, and taking them back out.
#pragma once

#include "update/InstallList.h"

// Replaces one installed file by its unpacked new version, creating the
// target's folders. The installed file is first copied to item.Previous
// (HadPrevious tells whether there was one); when it cannot be kept (it is
// locked, say) it is not replaced either. True when the new file is in place.
bool InstallFile(TInstallItem& item);

// InstallFile for every item, in order; a file that fails is skipped and the
// next one is tried. The number of files put in place.
size_t InstallAll(TInstallList& list);

// Whether an unpacked file may be installed: it is no program code, or it
// carries the signature of the publisher who signed this updater. An
// unsigned updater therefore installs no program code at all.
bool Authentic(const TInstallItem& item);

// RestorePrevious for every installed item, last to first. The number of
// files put back.
size_t RestoreAll(TInstallList& list);

// Undoes InstallFile: puts the kept file back, or removes the installed one
// when there was none before. True when the target is as it was.
bool RestorePrevious(const TInstallItem& item);
