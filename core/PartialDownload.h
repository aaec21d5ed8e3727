// A download cut off by an exit, a crash or a lost connection keeps what
// arrived beside its target, in "<target>.partial", with a small record,
// "<target>.partial.ini", naming the version of the file those bytes belong
// to (the length the server announced, its Last-Modified and ETag). The
// next attempt, in this run or after a restart, continues from there when
// the server still offers that version, and starts over otherwise.
//
// The decisions are pure functions; TPartialFile keeps the two files of
// one download. Paths and texts are GBK.
#pragma once

#include "core/Scoped.h"

#include <functional>
#include <string>

// What identifies one version of a file on the server.
struct TFileVersion {
    long long Length = -1;      // -1: unknown
    std::string LastModified;   // as the server sent it; empty without one
    std::string ETag;           // the same
};

struct TPartialRecord {
    TFileVersion Version;
    long long SavedAt = 0;      // seconds since 1970 (UTC) of the last attempt that used it
};

// A partial body untouched for longer than this is not continued: whatever
// the validators say, a week-old piece is more likely stale than useful.
inline constexpr long long PartialMaxAgeSeconds = 7LL * 24 * 60 * 60;

inline constexpr const char* PartialBodySuffix = ".partial";
inline constexpr const char* PartialRecordSuffix = ".partial.ini";

std::string PartialBodyPath(const std::string& target);
std::string PartialRecordPath(const std::string& target);
// The target of a partial body or record name (a path or a bare name);
// false for any other name.
bool PartialTargetOf(const std::string& name, std::string& target);

// ---- Pure decisions ----------------------------------------------------------

std::string FormatPartialRecord(const TPartialRecord& record);
// False, record untouched, for a text that is not a whole record.
bool ParsePartialRecord(const std::string& text, TPartialRecord& record);

// Older than a week, or saved in the future by more than a day (a clock
// set back): not to be continued.
bool PartialExpired(long long savedAt, long long now);
// The kept bytes are worth taking up: the record is fresh and the kept
// piece is not longer than the file (a whole one is confirmed with its last
// byte). Whether the server still has that version is for its answer to
// say (If-Range, see UseAnswer).
bool MayContinue(const TPartialRecord& record, long long partialSize, long long now);
// The "If-Range" value for continuing a version: its strong ETag, else its
// Last-Modified date, else empty (a weak ETag may not be used there).
std::string IfRangeValue(const TFileVersion& version);

// What one GET answer does to the body gathered so far.
enum class TAnswerUse {
    Append,    // a range that continues the body
    Replace,   // the file from its first byte (a 200, or a range from 0)
    Discard,   // the file changed (another length or validator, a 416): drop the body, start over
    Ignore,    // anything else (an error, a range elsewhere): keep the body, drop the answer
};
// have: bytes gathered; expected: the version they belong to; answer: the
// version the answer names (its validators; Length = the total of its
// Content-Range, -1 without).
TAnswerUse UseAnswer(long long have, const TFileVersion& expected, int status, long long rangeStart,
                     const TFileVersion& answer);

// ---- The files of one download -------------------------------------------------

// Owned by one fetch; the body file is held open without sharing while the
// fetch runs, so a second fetch of the same target goes on in memory only.
// Every failure to write only makes the piece shorter or absent: the fetch
// never depends on it.
class TPartialFile {
public:
    explicit TPartialFile(std::string target);
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;

    // Takes up the kept piece: its bytes go into body when they may be
    // continued (see MayContinue), and Version() names their version;
    // else the piece starts empty, of no known version. Empty body when
    // the piece cannot be opened.
    void Open(long long now, std::string& body);
    // The version the kept bytes belong to (the kept one Open found, or the
    // last Restart's).
    const TFileVersion& Version() const { return version_; }
    // A piece of a GET answer's body as it arrives, so that a kill keeps
    // it. At the first piece of an answer, use() says what the answer does
    // (see UseAnswer): an answer that continues at from is appended, one
    // from the first byte (of the version served) starts the piece again,
    // others are not written.
    void Take(long long from, const std::function<TAnswerUse()>& use, const TFileVersion& served,
              const char* data, size_t size);
    // After the answer: the piece holds exactly body, of that version.
    void Settle(const TFileVersion& version, const std::string& body);
    // The piece starts again, empty, for this version.
    void Restart(const TFileVersion& version, long long now);
    // The piece on disk is exactly body (as far as every write reported).
    bool Holds(const std::string& body) const { return file_ && size_ == static_cast<long long>(body.size()); }
    // Closes the piece and keeps both files for the next attempt.
    void Close();

    // Deletes the piece and its record of a target (after it arrived).
    static void Remove(const std::string& target);

private:
    void Write(long long at, const char* data, size_t size);
    bool WriteRecord(long long now);
    std::string target_;
    TFileVersion version_;
    ScopedFile file_;
    long long size_ = 0;   // bytes of the piece on disk
    long long writeAt_ = -1;   // where the current answer's next bytes go; -1: nowhere
    bool inAnswer_ = false;    // an answer's first piece was taken
};

// A kept piece of the target worth keeping: its body and a readable record
// that has not expired.
bool PartialWorthKeeping(const std::string& target, long long now);

// Seconds since 1970, UTC.
long long UnixNow();
