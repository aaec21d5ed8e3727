// Fetching the four catalog documents from the server. Each one is fetched
// into a temporary file and read there; only a document its reader accepts
// replaces the copy in the data folder. Worker thread only.
//
// Through caches: the summary is asked with "Cache-Control: no-cache", so
// a cache on the way asks the server again, and as a conditional request
// naming the copy held (its validators are kept beside it, so this holds
// across restarts): an unchanged summary costs a 304 and nothing more.
// Each list is asked with its version token in the query ("file.xmz?v=..."),
// so every cache keeps each version under an address of its own and a new
// token is never answered with an old list; static servers ignore the query.
#pragma once

#include <string>

class TDownLoadFiles;

// "?v=" and the token, escaped for a query; empty for an empty token.
std::string VersionQuery(const std::string& token);

// The reader's result: false also for a summary identical to the last one
// processed, or unchanged on the server (304) since then.
bool FetchFileTotal(TDownLoadFiles& files);
// True when the list was fetched and read completely; otherwise the
// previous list stays in the model and in the data folder.
bool FetchCategories(TDownLoadFiles& files);
bool FetchFileList(TDownLoadFiles& files);
// True when the document was fetched, whether or not it could be read.
bool FetchLastVersions(TDownLoadFiles& files);
