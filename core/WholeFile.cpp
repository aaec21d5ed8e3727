/*
 * Replaces files through a temporary file. ReplaceThrough creates the temporary beside the target,
 * lets a writer callback fill it, flushes it and moves it over the target. On any failure it
 * deletes the temporary again. ReplaceWithCopy streams another file through it and
 * ReplaceWithBytes streams a string, both in pieces of Block bytes.
 */
#include "core/WholeFile.h"

#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Each read or write moves at most one MiB, which also keeps every byte count within a DWORD.
constexpr DWORD Block = 1024 * 1024;

// A path with no separator yields the current folder, so a bare file name still gets its temporary
// file beside it.
std::wstring FolderOf(const std::wstring& path)
{
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut);
}

// A short write counts as failure; a zero size succeeds without calling WriteFile.
bool WriteAll(HANDLE file, const char* data, DWORD size)
{
    DWORD written = 0;
    return size == 0 || (::WriteFile(file, data, size, &written, nullptr) && written == size);
}

// Writes a temporary file beside target through write, then flushes it and
// moves it over target.
bool ReplaceThrough(const std::string& target, const std::function<bool(HANDLE)>& write)
{
    if (!EnsureFileFolder(target)) return false;
    const std::wstring targetW = GbkToWide(target);
    wchar_t temp[MAX_PATH];
    // With unique number 0, GetTempFileNameW creates the empty file itself; CREATE_ALWAYS below
    // reopens and truncates it.
    if (!::GetTempFileNameW(FolderOf(targetW).c_str(), L"upd", 0, temp)) return false;
    bool placed = false;
    {
        // Share mode 0: no other handle can open the temporary while it is being written.
        const Scoped<FileTraits> out(
            ::CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        placed = out && write(out.Get()) && ::FlushFileBuffers(out.Get());
    }
    placed = placed && ::MoveFileExW(temp, targetW.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!placed) {
        // The failing step's error is saved around DeleteFileW, so the caller's GetLastError still
        // reports it.
        const DWORD error = ::GetLastError();
        ::DeleteFileW(temp);
        ::SetLastError(error);
    }
    return placed;
}

} // namespace

bool ReplaceWithCopy(const std::string& source, const std::string& target)
{
    const Scoped<FileTraits> in(::CreateFileW(GbkToWide(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return false;
    return ReplaceThrough(target, [&in](HANDLE out) {
        std::vector<char> buffer(Block);
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(in.Get(), buffer.data(), Block, &got, nullptr)) return false;
            // A successful read of zero bytes marks the end of the source.
            if (got == 0) return true;
            if (!WriteAll(out, buffer.data(), got)) return false;
        }
    });
}

bool ReplaceWithBytes(const std::string& target, const std::string& bytes)
{
    return ReplaceThrough(target, [&bytes](HANDLE out) {
        // An empty string writes nothing and leaves an empty file in place of the target.
        for (size_t at = 0; at < bytes.size(); at += Block)
            if (!WriteAll(out, bytes.data() + at, static_cast<DWORD>(std::min<size_t>(Block, bytes.size() - at))))
                return false;
        return true;
    });
}
