/*
 * Reads and writes the tool's hand-written text files and the XML it generates. ReadFileBytes
 * supplies raw bytes, and DecodeTextFile turns them into GBK: it detects a UTF-16LE or UTF-8
 * byte-order mark, otherwise tries UTF-8 and then GBK. ParseIni splits the GBK text into trimmed
 * section, key and value lines. Generated documents are TXmlElement trees, which XmlDocumentText
 * serialises through UTF-16 into UTF-8 with escaped attribute values. WriteFileBytes writes a
 * temporary file in the target's folder and then moves it over the target.
 */
#include "tools/ToolText.h"

#include "core/MyFunc.h"
#include "core/Scoped.h"
#include "core/TextCodec.h"

#include <windows.h>

namespace {

// Hand-written description files are small; anything bigger is a mistake.
constexpr DWORD MaxTextFile = 64u * 1024 * 1024;

// MB_ERR_INVALID_CHARS makes the sizing call fail on any invalid sequence, which is how
// DecodeTextFile tells UTF-8 from GBK. The second call fills the buffer. Empty input returns early
// as a success with an empty result.
bool ToWide(UINT codePage, std::string_view bytes, std::wstring& wide)
{
    wide.clear();
    if (bytes.empty()) return true;
    const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                        nullptr, 0);
    if (n <= 0) return false;
    wide.assign(static_cast<size_t>(n), L'\0');
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                 wide.data(), n) == n;
}

// Uses the same two-call sizing. An empty result comes from both empty input and a failed
// conversion.
std::string WideToUtf8(std::wstring_view text)
{
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Only spaces and tabs are trimmed. ParseIni removes a line's trailing '\r' itself before calling
// this.
std::string Trim(std::string_view text)
{
    size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    return std::string(text.substr(first, last - first));
}

// Attribute value text: markup characters and the white space that an
// attribute would otherwise fold are written as references; other control
// characters are not allowed in XML at all and are left out.
std::wstring EscapeAttribute(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\t': out += L"&#9;"; break;
        case L'\n': out += L"&#10;"; break;
        case L'\r': out += L"&#13;"; break;
        default:
            // Other characters below 0x20 are dropped; for example, U+0007 does not appear in the
            // output.
            if (c >= 0x20) out += c;
        }
    }
    return out;
}

// Indents two spaces per depth level and ends each line with CRLF. Elements carry no text, so a
// childless element is written self-closing, e.g. <Item a="1"/>.
void AppendElement(std::wstring& out, const TXmlElement& element, int depth)
{
    out.append(static_cast<size_t>(depth) * 2, L' ');
    out += L"<" + GbkToWide(element.Name);
    for (const auto& [name, value] : element.Attributes)
        out += L" " + GbkToWide(name) + L"=\"" + EscapeAttribute(GbkToWide(value)) + L"\"";
    if (element.Children.empty()) {
        out += L"/>\r\n";
        return;
    }
    out += L">\r\n";
    for (const TXmlElement& child : element.Children) AppendElement(out, child, depth + 1);
    out.append(static_cast<size_t>(depth) * 2, L' ');
    out += L"</" + GbkToWide(element.Name) + L">\r\n";
}

} // namespace

std::string GbkToUtf8(std::string_view text)
{
    return WideToUtf8(GbkToWide(text));
}

bool DecodeTextFile(const std::string& bytes, std::string& text, std::string& error)
{
    std::wstring wide;
    std::string_view body = bytes;
    // FF FE is the UTF-16LE byte-order mark; byte pairs are combined low byte first, so 41 00
    // gives L'A'.
    if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0xFF && static_cast<unsigned char>(body[1]) == 0xFE) {
        body.remove_prefix(2);
        if (body.size() % 2 != 0) {
            error = "the UTF-16 text has an odd number of bytes";
            return false;
        }
        wide.assign(body.size() / 2, L'\0');
        for (size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(body[2 * i]) |
                                           (static_cast<unsigned char>(body[2 * i + 1]) << 8));
    } else if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
        if (!ToWide(CP_UTF8, body, wide)) {
            error = "the text starts as UTF-8 but is not valid UTF-8";
            return false;
        }
    } else {
        // Pure ASCII reads the same in UTF-8 and GBK, so it is returned unchanged, without
        // conversion.
        bool ascii = true;
        for (const char c : body)
            if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        if (ascii) {
            text.assign(body);
            return true;
        }
        // UTF-8 is tried first because its strict rules seldom accept GBK text, while non-ASCII
        // UTF-8 can often also be read as GBK.
        if (!ToWide(CP_UTF8, body, wide) && !ToWide(GbkCodePage, body, wide)) {
            error = "the text is neither UTF-8 nor GBK";
            return false;
        }
    }
    text = WideToGbk(wide);
    // Converting back and comparing finds characters that did not survive the conversion to GBK.
    if (GbkToWide(text) != wide) {
        error = "the text holds characters outside the GBK code page";
        return false;
    }
    return true;
}

// Files over MaxTextFile are refused before allocating, which also keeps the size within a single
// ReadFile count. FILE_SHARE_WRITE lets the file be read while another handle has it open for
// writing.
bool ReadFileBytes(const std::string& path, std::string& bytes)
{
    ScopedFile file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart > MaxTextFile) return false;
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    DWORD done = 0;
    // A zero-byte file skips ReadFile and gives an empty string; a short read counts as a failure.
    if (!data.empty() && (!::ReadFile(file.Get(), data.data(), static_cast<DWORD>(data.size()), &done, nullptr) ||
                          done != data.size()))
        return false;
    bytes = std::move(data);
    return true;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    if (!EnsureFileFolder(path)) return false;
    const std::wstring target = GbkToWide(path);
    const size_t cut = target.find_last_of(L"\\/");
    // The temporary file sits in the target's folder so that the move needs no copy across
    // volumes. A bare name uses the current folder.
    const std::wstring folder = cut == std::wstring::npos ? std::wstring(L".") : target.substr(0, cut + 1);
    wchar_t temp[MAX_PATH];
    if (!::GetTempFileNameW(folder.c_str(), L"tsl", 0, temp)) return false;
    bool ok = false;
    {
        // The handle closes at the end of this block, so the temporary file is no longer open when
        // it is moved.
        ScopedFile file(::CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD done = 0;
        ok = file && (bytes.empty() || (::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done,
                                                    nullptr) &&
                                        done == bytes.size()));
    }
    // A failed write or move deletes the temporary file; the target keeps its previous contents.
    if (!ok || !::MoveFileExW(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(temp);
        return false;
    }
    return true;
}

bool ParseIni(const std::string& text, std::vector<TIniLine>& lines, std::string& error)
{
    lines.clear();
    std::string section;
    bool inSection = false;
    int number = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view raw(text.data() + start, end - start);
        // start advances before any continue, so skipped lines still move the position and the
        // line count.
        start = end + 1;
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // The size test rejects "[]". A name of only spaces, such as "[ ]", passes and gives
            // an empty section.
            if (line.back() != ']' || line.size() < 3) {
                error = "line " + std::to_string(number) + ": a section line must look like [Name]";
                return false;
            }
            section = Trim(std::string_view(line).substr(1, line.size() - 2));
            inSection = true;
            continue;
        }
        const size_t equals = line.find('=');
        // equals == 0 rejects an empty key such as "=x"; a value may be empty, as in "a=".
        if (equals == std::string::npos || equals == 0) {
            error = "line " + std::to_string(number) + ": expected key=value";
            return false;
        }
        if (!inSection) {
            error = "line " + std::to_string(number) + ": key before the first [section]";
            return false;
        }
        lines.push_back({section, Trim(std::string_view(line).substr(0, equals)),
                         Trim(std::string_view(line).substr(equals + 1)), number});
    }
    return true;
}

// For example, "D:\data\\" becomes "D:\data". "D:\" stays because a three-character path with a
// colon second is a drive root, and a lone "\" stays because one character is always kept.
std::string WithoutTrailingSeparator(const std::string& path)
{
    std::wstring wide = GbkToWide(path);
    while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/') &&
           !(wide.size() == 3 && wide[1] == L':'))
        wide.pop_back();
    return WideToGbk(wide);
}

// Only ASCII A-Z are folded, so the bytes of GBK characters compare exactly; "Title" matches
// "TITLE".
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

TXmlElement& TXmlElement::Set(const std::string& name, const std::string& value)
{
    Attributes.emplace_back(name, value);
    return *this;
}

// The returned reference points into Children, and a later Add to the same element can reallocate
// that vector.
TXmlElement& TXmlElement::Add(TXmlElement child)
{
    Children.push_back(std::move(child));
    return Children.back();
}

// Set appends without replacing, so a repeated name is written twice, and Get sees only its first
// value.
std::string TXmlElement::Get(const std::string& name) const
{
    for (const auto& [key, value] : Attributes)
        if (key == name) return value;
    return {};
}

const TXmlElement* TXmlElement::Find(const std::string& name) const
{
    for (const TXmlElement& child : Children)
        if (child.Name == name) return &child;
    return nullptr;
}

std::string XmlDocumentText(const TXmlElement& root)
{
    // The text is built in UTF-16 so GBK names and values are converted once, into the UTF-8 the
    // declaration names.
    std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    AppendElement(text, root, 0);
    return WideToUtf8(text);
}
