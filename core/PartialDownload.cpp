/*
 * Keeps the bytes received for a download in a body file beside the target, with a record file
 * naming the server's version (length, Last-Modified, ETag) and when it was saved, so that a later
 * fetch can ask for the rest with a range request. TPartialFile::Open loads a piece that its
 * record still vouches for into memory, or else empties it. Take writes each chunk of an answer as
 * a callback decides on the answer's first chunk, and Settle ends that answer and makes the file
 * match the body that was folded. The body file stays open without sharing from Open to Close, and
 * the record is rewritten whenever the version or the piece is reset.
 */
#include "core/PartialDownload.h"

#include "core/MyFunc.h"
#include "core/TextCodec.h"

#include <algorithm>
#include <cstring>

namespace {

bool EndsWith(const std::string& text, const char* tail, size_t& cut)
{
    const size_t n = std::strlen(tail);
    // The name needs at least one character before the tail, so a bare suffix names no target.
    // Only the text's letters are lowered, so the tail is expected in lower case.
    if (text.size() <= n) return false;
    // Names on disk may come back in another case.
    for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    cut = text.size() - n;
    return true;
}

// A validator goes into one line of the record and one request header.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20) line += c;
    return line;
}

bool ParseNumber(const std::string& text, long long& value)
{
    // At most 18 characters, so the value cannot overflow a long long. A lone "-" or any non-digit
    // is refused: "-12" gives -12, "1e3" gives false.
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    value = text[0] == '-' ? -v : v;
    return true;
}

// Two validators disagree only when both are known.
bool Differ(const std::string& kept, const std::string& now) { return !kept.empty() && !now.empty() && kept != now; }

bool WriteAll(HANDLE file, const char* data, size_t size)
{
    while (size > 0) {
        // Writes in pieces of at most 16 MiB so each count fits a DWORD.
        const DWORD part = static_cast<DWORD>(std::min<size_t>(size, 1u << 24));
        DWORD written = 0;
        if (!::WriteFile(file, data, part, &written, nullptr) || written != part) return false;
        data += part;
        size -= part;
    }
    return true;
}

bool Seek(HANDLE file, long long at)
{
    LARGE_INTEGER to{};
    to.QuadPart = at;
    return ::SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != FALSE;
}

bool ReadRecord(const std::string& path, TPartialRecord& record)
{
    ScopedFile file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    char buffer[4096];
    DWORD got = 0;
    // Only the first 4096 bytes are read; a record that is longer and is cut inside a line fails
    // to parse.
    if (!::ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr)) return false;
    return ParsePartialRecord(std::string(buffer, got), record);
}

} // namespace

std::string PartialBodyPath(const std::string& target) { return target + PartialBodySuffix; }

std::string PartialRecordPath(const std::string& target) { return target + PartialRecordSuffix; }

bool PartialTargetOf(const std::string& name, std::string& target)
{
    size_t cut = 0;
    if (!EndsWith(name, PartialRecordSuffix, cut) && !EndsWith(name, PartialBodySuffix, cut)) return false;
    target = name.substr(0, cut);
    return true;
}

std::string FormatPartialRecord(const TPartialRecord& record)
{
    return "Length=" + std::to_string(record.Version.Length) + "\r\nLastModified=" +
           OneLine(record.Version.LastModified) + "\r\nETag=" + OneLine(record.Version.ETag) +
           "\r\nSaved=" + std::to_string(record.SavedAt) + "\r\n";
}

bool ParsePartialRecord(const std::string& text, TPartialRecord& record)
{
    TPartialRecord read;
    bool length = false, saved = false, lastModified = false, etag = false;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        // A last line without its newline means the write was interrupted, so the whole record is
        // refused.
        if (end == std::string::npos) return false;   // a record cut short
        std::string line = text.substr(from, end - from);
        from = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Length") length = ParseNumber(value, read.Version.Length);
        else if (key == "Saved") saved = ParseNumber(value, read.SavedAt);
        else if (key == "LastModified") read.Version.LastModified = value, lastModified = true;
        else if (key == "ETag") read.Version.ETag = value, etag = true;
    }
    // Every key must be present and the length must be positive, otherwise the caller keeps its
    // own record unchanged.
    if (!length || !saved || !lastModified || !etag || read.Version.Length <= 0) return false;
    record = read;
    return true;
}

bool PartialExpired(long long savedAt, long long now)
{
    constexpr long long Day = 24 * 60 * 60;
    // Expired when it is older than the allowed age, or when it claims to be more than a day in
    // the future, which happens when the clock was set back.
    return now - savedAt > PartialMaxAgeSeconds || savedAt - now > Day;
}

bool MayContinue(const TPartialRecord& record, long long partialSize, long long now)
{
    const TFileVersion& kept = record.Version;
    // The piece must hold between 1 and Length bytes: with Length 5000, a piece of 5000 bytes may
    // continue but one of 5001 may not.
    if (partialSize <= 0 || kept.Length <= 0 || partialSize > kept.Length) return false;
    return !PartialExpired(record.SavedAt, now);
}

std::string IfRangeValue(const TFileVersion& version)
{
    // If-Range requires a strong validator under HTTP, so a weak "W/" ETag falls back to
    // Last-Modified.
    if (!version.ETag.empty() && version.ETag.rfind("W/", 0) != 0) return OneLine(version.ETag);
    return OneLine(version.LastModified);
}

TAnswerUse UseAnswer(long long have, const TFileVersion& expected, int status, long long rangeStart,
                     const TFileVersion& answer)
{
    // A 200 carries the whole file and replaces the piece. A 416 means the range no longer fits,
    // so the piece is dropped. Any other status besides 206 leaves the piece alone.
    if (status == 200) return TAnswerUse::Replace;
    if (status == 416) return TAnswerUse::Discard;
    if (status != 206) return TAnswerUse::Ignore;
    // Nothing gathered of a known version yet: a range from the first
    // byte names the version from now on.
    if (expected.Length < 0) return rangeStart == 0 ? TAnswerUse::Replace : TAnswerUse::Ignore;
    // A server that honours Range but not If-Range still names the version
    // it serves; a piece of another one must not be spliced on.
    if (answer.Length >= 0 && answer.Length != expected.Length) return TAnswerUse::Discard;
    if (Differ(expected.ETag, answer.ETag) || Differ(expected.LastModified, answer.LastModified))
        return rangeStart == 0 ? TAnswerUse::Replace : TAnswerUse::Discard;
    // Example: have 1000, expected ETag "a" and Length 5000; a 206 from 1000 with ETag "a"
    // appends, one from 0 replaces, and one from 500 is ignored, while ETag "b" from 1000 discards
    // the piece.
    if (rangeStart == have) return TAnswerUse::Append;
    if (rangeStart == 0) return TAnswerUse::Replace;
    return TAnswerUse::Ignore;
}

// ---- TPartialFile ---------------------------------------------------------------

TPartialFile::TPartialFile(std::string target) : target_(std::move(target)) {}

void TPartialFile::Open(long long now, std::string& body)
{
    body.clear();
    version_ = {};
    const std::wstring path = GbkToWide(PartialBodyPath(target_));
    // The body and record files share the target's folder, so that folder is created first.
    EnsureFileFolder(target_);   // a failure shows in the open below
    file_.Reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    // With no file, Write, Restart and Settle do nothing on disk and the download proceeds in
    // memory only.
    if (!file_) return;   // another fetch holds it, or the folder is missing: memory only
    LARGE_INTEGER size{};
    TPartialRecord record;
    if (::GetFileSizeEx(file_.Get(), &size) && ReadRecord(PartialRecordPath(target_), record) &&
        MayContinue(record, size.QuadPart, now)) {
        version_ = record.Version;
        body.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        if (Seek(file_.Get(), 0) &&
            ::ReadFile(file_.Get(), body.data(), static_cast<DWORD>(body.size()), &got, nullptr) &&
            got == body.size()) {
            size_ = size.QuadPart;
            // The Saved time is renewed, so the allowed age counts from the latest attempt that
            // used the piece.
            WriteRecord(now);   // this attempt's time
            return;
        }
        body.clear();
    }
    Restart({}, now);
}

void TPartialFile::Write(long long at, const char* data, size_t size)
{
    // A write that starts past the current end would leave a gap of unknown bytes, so it is
    // refused.
    if (!file_ || at > size_) return;
    if (!Seek(file_.Get(), at) || !WriteAll(file_.Get(), data, size)) {
        // What is on disk is no longer known to be a prefix: drop it.
        Restart(version_, UnixNow());
        return;
    }
    // Rewriting an earlier range does not shrink the recorded size.
    size_ = std::max(size_, at + static_cast<long long>(size));
}

void TPartialFile::Restart(const TFileVersion& version, long long now)
{
    version_ = version;
    size_ = 0;
    if (!file_) return;
    // Emptied before the record names the new version: a kill in between
    // leaves an empty piece, never old bytes under a new name.
    if (!Seek(file_.Get(), 0) || !::SetEndOfFile(file_.Get()) || !WriteRecord(now)) file_.Reset();
}

void TPartialFile::Take(long long from, const std::function<TAnswerUse()>& use, const TFileVersion& served,
                        const char* data, size_t size)
{
    // The decision is made only once per answer, on its first chunk; Settle clears inAnswer_ so
    // the next answer is judged again.
    if (!inAnswer_) {
        inAnswer_ = true;
        writeAt_ = -1;
        switch (use()) {
        case TAnswerUse::Append: writeAt_ = from; break;
        case TAnswerUse::Replace:
            Restart(served, UnixNow());
            writeAt_ = 0;
            break;
        default: break;
        }
    }
    if (writeAt_ < 0) return;
    Write(writeAt_, data, size);
    // Later chunks follow on: after an Append from 1000, chunks of 400 bytes are written at 1000,
    // then 1400, and so on.
    writeAt_ += static_cast<long long>(size);
}

void TPartialFile::Settle(const TFileVersion& version, const std::string& body)
{
    inAnswer_ = false;
    writeAt_ = -1;
    // If the answer settled on another version than the piece holds, the piece is emptied and the
    // record names the new version before the body is written.
    if (version.Length != version_.Length || version.ETag != version_.ETag ||
        version.LastModified != version_.LastModified)
        Restart(version, UnixNow());
    if (!file_ || size_ == static_cast<long long>(body.size())) return;
    // The answer was folded otherwise than its bytes were written (cut
    // short, too long, or the file changed): the piece follows the body.
    if (!Seek(file_.Get(), 0) || !::SetEndOfFile(file_.Get())) {
        file_.Reset();
        return;
    }
    size_ = 0;
    // The whole body is written from offset 0, so afterwards the piece and the body agree byte for
    // byte.
    Write(0, body.data(), body.size());
}

void TPartialFile::Close() { file_.Reset(); }

bool TPartialFile::WriteRecord(long long now)
{
    const std::string text = FormatPartialRecord({version_, now});
    // CREATE_ALWAYS replaces the earlier record. The result is false when the file cannot be
    // opened or fully written.
    ScopedFile record(::CreateFileW(GbkToWide(PartialRecordPath(target_)).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return record && WriteAll(record.Get(), text.data(), text.size());
}

void TPartialFile::Remove(const std::string& target)
{
    ::DeleteFileW(GbkToWide(PartialBodyPath(target)).c_str());
    ::DeleteFileW(GbkToWide(PartialRecordPath(target)).c_str());
}

bool PartialWorthKeeping(const std::string& target, long long now)
{
    TPartialRecord record;
    // Worth keeping only when the record can be read, is not expired, and the body file still
    // exists.
    return ReadRecord(PartialRecordPath(target), record) && !PartialExpired(record.SavedAt, now) &&
           ::GetFileAttributesW(GbkToWide(PartialBodyPath(target)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

long long UnixNow()
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{};
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // 100 ns steps since 1601.
    return static_cast<long long>(t.QuadPart / 10000000ULL) - 11644473600LL;
}
