// Whether a name taken from outside input (the catalog, the setup file, a
// download-guide file) may be appended to a folder of the picture store.
// The store's paths are plain concatenations (see CatalogPaths.h), so a
// LocalPath of "\..\..\" or a FileName of "C:\x" would otherwise let the
// server, or anyone who hands the user a guide file, write or delete any
// file the user may touch.
#pragma once

#include "core/WallClass.h"

#include <string>

// True when part, appended to a folder of the picture store, names a file
// inside that folder: not empty, not ending in a separator, no drive,
// stream or wildcard (none of : * ? " < > | and no control character), no
// component that is only dots and blanks ("..", ". ."), none that ends in
// a dot or blank (Windows drops those, so they alias other names), and no
// device name (CON, NUL.jpg, COM1, ...). Separators inside (\ or /) are
// allowed: subfolders stay inside. Checked as UTF-16, the form the system
// is given, because a GBK trail byte can be '\'.
bool IsSafeStorePart(const std::string& part);

// The subject's preview paths (LocalPath followed by FileName) stay inside
// the store.
bool SubjectPathSafe(const TWallSubject& subject);
// The image's picture paths (its subject's LocalPath followed by the
// image's FileName) stay inside the store; false without a subject.
bool ImagePathSafe(const TWallImage& image);
