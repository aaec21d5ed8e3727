// Fetching the four catalog documents from the server. Each one is fetched
// into a temporary file and read there; only a document its reader accepts
// replaces the copy in the data folder. Worker thread only.
#pragma once

class TDownLoadFiles;

// The reader's result: false also for a summary identical to the last one
// processed.
bool FetchFileTotal(TDownLoadFiles& files);
// True when the list was fetched and read completely; otherwise the
// previous list stays in the model and in the data folder.
bool FetchCategories(TDownLoadFiles& files);
bool FetchFileList(TDownLoadFiles& files);
// True when the document was fetched, whether or not it could be read.
bool FetchLastVersions(TDownLoadFiles& files);
