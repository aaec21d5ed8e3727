// Pictures in the size each monitor needs. A subject's picture is stored
// once in the size chosen for the primary monitor, where it always was;
// a size another monitor needs on top of that lives in a folder named
// after the size beside it ("...\wallpaper\Album\1280x1024\01.jpg"), so
// older versions neither see nor miss it.
#pragma once

#include "core/Monitors.h"
#include "core/WallClass.h"

#include <string>
#include <vector>

// The file of size index `size` for the picture stored at primaryFile.
std::string SizedPictureFile(const std::string& primaryFile, int size);

// The file monitor (width x height, real pixels) shows for the entry: the
// size the size rule picks for it when that differs from the stored one
// and its file can be read, else the stored file.
std::string MonitorPictureFile(const TWallFileInfo& entry, int width, int height);

// The sizes the monitors after the primary need of a subject offering
// sizeList, beside primarySize: each once, in monitor order, never
// primarySize itself. Empty with one monitor.
std::vector<int> ExtraMonitorSizes(const std::string& sizeList, int primarySize, const TMonitorList& monitors);
