#include "catalog/FileIndex.h"

#include "catalog/CatalogPaths.h"
#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <windows.h>

#include <climits>
#include <vector>

namespace {

constexpr const wchar_t* Section = L"WallParas";

std::wstring IniPath() { return GbkToWide(ReceiveFile(FileIndexName)); }

std::wstring ReadValue(const wchar_t* key)
{
    // The value is a folder path at most; the loop only guards a longer one.
    std::vector<wchar_t> buf(1024);
    for (;;) {
        const DWORD n = ::GetPrivateProfileStringW(Section, key, L"", buf.data(), static_cast<DWORD>(buf.size()),
                                                   IniPath().c_str());
        if (n + 1 < buf.size() || buf.size() >= 32768) return std::wstring(buf.data(), n);
        buf.resize(buf.size() * 4);
    }
}

// GetPrivateProfileInt cannot read negative numbers, and -1 is the usual
// value of every integer here.
int ReadInt(const wchar_t* key, int def)
{
    const std::wstring text = ReadValue(key);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    if (i >= text.size()) return def;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return def;
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1) return def;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return def;
    return static_cast<int>(value);
}

// A new file starts with the UTF-16 byte-order mark, so the profile
// functions keep every value in UTF-16: a Chinese folder name survives
// whatever the system's ANSI code page is. A file an older version wrote
// stays as it is.
void EnsureUnicodeFile()
{
    const std::string path = ReceiveFile(FileIndexName);
    EnsureFileFolder(path);
    ScopedFile file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;   // it exists already (or cannot be made; the write then fails too)
    const unsigned char bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    ::WriteFile(file.Get(), bom, sizeof(bom), &written, nullptr);
}

void WriteValue(const wchar_t* key, const std::wstring& value)
{
    EnsureUnicodeFile();
    ::WritePrivateProfileStringW(Section, key, value.c_str(), IniPath().c_str());
}

} // namespace

int ReadFileIndex() { return ReadInt(L"FileIndex", -1); }

void WriteFileIndex(int index) { WriteValue(L"FileIndex", std::to_wstring(index)); }

std::string ReadDownloadDir() { return WideToGbk(ReadValue(L"DownloadDir")); }

void WriteDownloadDir(const std::string& folder) { WriteValue(L"DownloadDir", GbkToWide(folder)); }

TBarPosition ReadBarPosition()
{
    TBarPosition position;
    position.X = ReadInt(L"X", -1);
    position.Y = ReadInt(L"Y", -1);
    return position;
}

void WriteBarPosition(int x, int y)
{
    WriteValue(L"X", std::to_wstring(x));
    WriteValue(L"Y", std::to_wstring(y));
}
