// Download planning: which previews, pictures and program files the task
// pool fetches, under which kind and key, and what a re-plan or the
// deletion of a downloaded subject does to the queue and the store.
//
// Task kinds and keys:
//   "T"  preview of a latest subject       key "Id"     new\subject...
//   "I"  picture of a latest subject       key "Id.No"  new\wallpaper...
//   "DS" preview of a downloaded subject   key "Id"     download\subject...
//   "DI" picture of a downloaded subject   key "Id.No"  download\wallpaper...
//   "F"  container of a program file       key its FileName (never a number)
// A picture in the size another monitor needs is an "I" or "DI" task too,
// keyed "Id.No@Size" (Size: its index in the size table), stored beside
// the picture in a folder named after the size (see MonitorPictures.h);
// its arrival changes no flag of the image.
//
// The planning operations run on the worker thread and stop their loops
// when the program is closing (AppClosing). The presence checks depend only
// on their record and the disk; the windows call them on their own copy.
// A subject or image whose names would lead outside the picture store
// (see StorePaths.h) is never queued and none of its files is touched.
#pragma once

#include "catalog/WallDownloadFiles.h"
#include "core/comm.h"

#include <string>

// Which subject list a re-plan works on; it fixes the task kinds and the
// store folder.
enum class TPlanList {
    Subjects,    // the latest subjects: "T" and "I", folder "new"
    DSubjects,   // the downloaded subjects: "DS" and "DI", folder "download"
};

// ---- Keys -------------------------------------------------------------

// A whole text as a decimal number (an optional '-', then digits only);
// false when it is not one or does not fit.
bool ParseDecimal(const std::string& text, int& value);
// The subject number of a picture task's key: the decimal number before
// the first "." (the whole key without one). So "51.1" is subject 51 and
// never matches subject 5. False when that part is not a decimal number.
bool KeySubjectId(const std::string& key, int& id);
// The picture number: the decimal number after the first "."; false when
// there is none or it is not a decimal number.
bool KeyImageNo(const std::string& key, int& no);
// "Id" and "Id.No", in decimal.
std::string SubjectKey(const TWallSubject& subject);
std::string ImageKey(const TWallImage& image);

// ---- Queueing single files ---------------------------------------------

// Appends the preview task of the subject ("T" or "DS"), or inserts it at
// the front with front set. False, and nothing queued, when its path would
// leave the store.
bool QueueSubjectFile(TWallHttpTaskes& tasks, TPlanList list, const TWallSubject& subject, bool front = false);
// The same for a picture ("I" or "DI"); the address carries the subject's
// Size as it is now. False also for an image without its subject.
bool QueueImageFile(TWallHttpTaskes& tasks, TPlanList list, const TWallImage& image, bool front = false);
// The picture in size (another monitor's) unless that file is present with
// its digest; false when nothing was queued.
bool QueueMonitorSizeFile(TWallHttpTaskes& tasks, TPlanList list, const TWallImage& image, int size);

// ---- Planning ---------------------------------------------------------

// A "T" task for each latest subject whose preview is missing, in order.
void QueueLatestPreviews(TDownLoadFiles& files);
// An "I" task for each missing picture of each marked latest subject with
// a Size of 0 or more, subjects and pictures in order; after a subject's
// pictures, those in the other sizes the monitors need (listed when the
// plan is made), only where that size differs from the subject's.
void QueueLatestImages(TDownLoadFiles& files);
// An "F" task for each program file that is not ready, in order;
// ProgramFilesPending tells whether there was one. Every file's retry wait
// starts anew. Nothing is queued when this program carries no signature:
// it could never install what it downloads.
void QueueProgramFiles(TDownLoadFiles& files);
// An "F" task again for each failed program file whose retry is due at now
// (GetTickCount64) and which the list still names.
void QueueDueProgramFiles(TDownLoadFiles& files, unsigned long long now);
// Whether this program carries a signature; the first "no" is traced.
bool OwnProgramSigned();
// The worker side of "SubjectSetupSize" / "DSubjectSetupSize": drops the
// subject's preview and picture tasks of that list's kinds (stopping a
// running download) and queues again what is missing. Nothing when the
// list holds no such subject. The caller saves the setup.
void ReplanSubject(TDownLoadFiles& files, TPlanList list, int id);
// The worker side of "DSubjectDelete": drops the subject's "DS"/"DI"
// tasks, deletes its files and the folders they leave empty (never above
// the store's subject and wallpaper folders), its '2' wallpaper-list entry
// and the record, then saves the download list and the setup. Nothing
// when there is no such downloaded subject.
void DeleteDownloadedSubject(TDownLoadFiles& files, int id);

// ---- Presence checks -----------------------------------------------------

// The subject's preview in folder ("new" or "download") exists and its
// digest is the subject's Total. The windows name the store their model
// was handed; the worker's is DownloadDir.
bool SubjectFilePresent(const TWallSubject& subject, const std::string& folder,
                        const std::string& store = DownloadDir);
// The picture in folder exists and its digest is Total[Size] of the image;
// false when the subject's Size is outside the size table.
bool ImageFilePresent(const TWallImage& image, const std::string& folder, const std::string& store = DownloadDir);
// Downloaded of a downloaded subject and of each of its images, from the
// files in "download".
void CheckDownloadedSubject(TWallSubject& subject);
// How many of the subject's images are marked Downloaded.
int DownloadedImageCount(const TWallSubject& subject);
