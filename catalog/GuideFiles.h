// Download-guide files (".tsl"): how the vendor's web site hands the user a
// subject. The worker's "WebDownload" command turns each named file into a
// downloaded subject whose preview and pictures go before every other
// download.
//
// A guide file is a container (MyZip.h) holding one XML document; the
// "Subject" section below its document element (of any name) holds subject
// elements as in the download list, the images' "Remark" included. The
// natural file holds one subject; a file with several is treated as if
// each had come in a file of its own, in element order.
//
// Guide files come from anyone who can hand the user a file: a subject
// whose names would lead outside the picture store (StorePaths.h) is
// refused whole. It is not added, and it neither replaces nor disturbs a
// downloaded subject of the same Id.
//
// Worker thread only; the loops stop when the program is closing.
#pragma once

#include "catalog/WallDownloadFiles.h"
#include "core/MyFunc.h"

#include <functional>
#include <string>

// Hands a notification ("DSubjectRefresh") to the main thread; the worker
// supplies it.
using TNotifySender = std::function<void(const std::string&)>;

// The lines of a command argument: CR LF, LF or CR ends a line; a final
// line break adds no empty line.
TextList SplitCommandLines(const std::string& text);

// First pass, before the tasks are dropped. Each line, a guide-file path,
// is replaced by the Ids (decimal) of those of its subjects that are
// downloaded subjects already; a line whose file adds none of them, or
// that names no readable guide file, is dropped. Nothing is changed.
void ScanGuideFiles(TDownLoadFiles& files, TextList& lines);

// Second pass. Every subject of every named guide file joins DSubjects as
// a marked subject with the best size of its SizeList, nothing downloaded,
// not in the wallpaper list; a downloaded subject of the same Id is
// replaced. The lines become the Ids of the subjects added (decimal), in
// file and element order, each Id once, at the place of its last addition.
// A subject element that cannot be read ends its file: those before it
// stay added.
void ReadGuideFiles(TDownLoadFiles& files, TextList& lines);

// The worker's "WebDownload" step for the argument, the guide-file paths
// one a line. Drops the pending "DS"/"DI" tasks of subjects the files
// already name (a running download is stopped; other kinds are left
// alone), adds the subjects, checks their files on disk, and puts at the
// front of the queue, for each subject in order, its missing pictures
// (when it is marked with a size), then, for each subject in order, its
// missing preview. The queue thus starts with the previews, the last
// subject's first, then the pictures, last picture first, then everything
// that was queued before. Saves the download list (not the setup) and
// sends "DSubjectRefresh". Files that are missing or damaged add nothing;
// the others of the same command are still processed.
void WebDownload(TDownLoadFiles& files, const std::string& argument, const TNotifySender& notify);
