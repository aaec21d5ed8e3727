/*
 * Checks whether a name may be appended to a store folder. It converts the GBK text to UTF-16,
 * rejects an empty name, a trailing separator and any forbidden character, then splits on either
 * separator and tests each component. A component fails when it is only dots and blanks, ends in a
 * dot or blank, or is a device name. The subject and image checks apply this test to LocalPath
 * joined with FileName.
 */
#include "catalog/StorePaths.h"

#include "core/TextCodec.h"

#include <string_view>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsForbidden(wchar_t c)
{
    return c < 0x20 || std::wstring_view(L":*?\"<>|").find(c) != std::wstring_view::npos;
}

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool SameAsciiNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

// Windows opens the device whatever extension follows the name, and
// ignores blanks before the extension.
bool IsDeviceName(std::wstring_view component)
{
    // The base is cut at the first dot and then stripped of trailing blanks. For example,
    // "nul.txt" becomes "NUL"-like "nul", and "COM1 .log" becomes "COM1", so both match.
    std::wstring_view base = component.substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"})
        if (SameAsciiNoCase(base, device)) return true;
    // Numbered devices need exactly four characters: "COM1" and "lpt0" match, "COM10" does not.
    // Windows also accepts the superscript digits ¹ ² ³ as the number.
    if (base.size() != 4) return false;
    const bool numbered = SameAsciiNoCase(base.substr(0, 3), L"COM") || SameAsciiNoCase(base.substr(0, 3), L"LPT");
    const wchar_t n = base[3];
    return numbered && ((n >= L'0' && n <= L'9') || n == L'\u00B9' || n == L'\u00B2' || n == L'\u00B3');
}

bool IsSafeComponent(std::wstring_view component)
{
    if (component.empty()) return true;   // doubled separators collapse
    // This rejects ".", "..", "..." and ". .".
    if (component.find_first_not_of(L". ") == std::wstring_view::npos) return false;
    if (component.back() == L'.' || component.back() == L' ') return false;
    return !IsDeviceName(component);
}

} // namespace

bool IsSafeStorePart(const std::string& part)
{
    const std::wstring w = GbkToWide(part);
    if (w.empty() || IsSeparator(w.back())) return false;
    for (wchar_t c : w)
        if (IsForbidden(c)) return false;
    size_t start = 0;
    // The loop uses <= so the text after the last separator is checked too. For "a\b" (size 3), it
    // checks "a", then "b" from 2 to 3; start then becomes 4 and the loop ends. A leading
    // separator yields an empty first component, which is accepted.
    while (start <= w.size()) {
        size_t end = start;
        while (end < w.size() && !IsSeparator(w[end])) ++end;
        if (!IsSafeComponent(std::wstring_view(w).substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

bool SubjectPathSafe(const TWallSubject& subject)
{
    // Checked joined: a lead byte at the end of LocalPath would take the
    // first byte of FileName into its character.
    return IsSafeStorePart(subject.LocalPath + subject.FileName);
}

bool ImagePathSafe(const TWallImage& image)
{
    return image.Subject && IsSafeStorePart(image.Subject->LocalPath + image.FileName);
}
