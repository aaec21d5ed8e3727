/*
 * Builds seeded, repeatable mutations of input text for the mutation run. TRandom::Next moves a
 * 64-bit state forward and mixes it, so every choice below follows from the seed alone; Below,
 * Percent and Pick all draw from it. Mutate applies one to four MutateOnce steps to a copy of the
 * input. Each step picks one of eight byte-level kinds, or fourteen when the text is XML. The XML
 * kinds use ReplaceAttribute and the fixed tables of numbers, encodings, odd bytes and attribute
 * names. HostileNames builds the path-like values that attribute replacements feed in.
 */
#include "tests/fuzz/Mutator.h"

#include <algorithm>

// Each call adds a fixed step to state_ and returns a mixed copy of the new state. The state only
// ever moves by that addition, so two TRandom objects built with the same seed return the same
// sequence, and a case can be replayed from its index alone.
uint64_t TRandom::Next()
{
    // splitmix64: small, fast and the same on every compiler.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// All entries are fixed except the two built from outsideFolder, so a caller sees exactly those
// two names aimed at the folder it watches. The rest mix '\\' and '/' separators, leading
// separators, drive and share prefixes, device names, stream suffixes, wildcard and quote
// characters, and empty, blank and over-long names.
std::vector<std::string> HostileNames(const std::string& outsideFolder)
{
    return {
        "..\\..\\..\\..\\x.jpg",
        "\\..\\..\\..\\..\\",
        "\\..\\..\\..\\..\\victim.jpg",
        "x/../../../../victim.jpg",
        // From a picture's or a preview's folder of the store up to base\abs\.
        "..\\..\\..\\..\\..\\..\\..\\abs\\victim.jpg",
        "\\..\\..\\..\\..\\..\\..\\..\\abs\\victim.jpg",
        "../../../../../../../abs/victim.jpg",
        "\\..\\..\\..\\..\\..\\..\\..\\abs\\",
        outsideFolder + "victim.jpg",
        outsideFolder + "new.jpg",
        "C:\\tessaly-fuzz-victim.jpg",
        "\\\\?\\C:\\tessaly-fuzz-victim.jpg",
        "\\\\127.0.0.1\\c$\\tessaly-fuzz-victim.jpg",
        "CON", "NUL.jpg", "com1.xml", "LPT9", "aux .jpg", "CONIN$",
        "a.jpg:stream", "a.jpg::$DATA", "*.jpg", "a?b", "a\"b", "a<b>",
        ".", "..", ". .", "a.", "a ", "",
        "\x81\x5C..\x81\x5C..\x81\x5Cx.jpg",   // GBK characters whose trail byte is '\'
        "\xFF\xFE", "\x80", "\x81",             // bytes that are no GBK text
        std::string(300, 'n') + ".jpg",
        std::string(40000, 'L'),
        "%2e%2e\\%2e%2e\\x.jpg",
        "\t\r\n",
    };
}

namespace {

// Values at and just past the 32-bit and 64-bit limits, plus forms a strict decimal parser
// rejects, such as an exponent, hex, a sign, a leading space or an empty string. Numeric fields
// therefore meet both overflow and parse failure.
const std::vector<std::string> HugeNumbers = {
    "99999999999999999999999", "-1", "2147483647", "2147483648", "-2147483649", "4294967296",
    "-9223372036854775809", "1e308", "0x7FFFFFFF", " 7", "+5", "NaN", "", "0", "-0", "00000000000000000001",
};

// Written into an XML declaration by mutation kind 8. The list includes an empty name and names
// outside the GBK and UTF families.
const std::vector<std::string> Encodings = {
    "UTF-16", "UTF-16LE", "GBK", "gb2312", "GB18030", "ISO-8859-1", "UTF-32", "x-unknown", "ebcdic-cp-us", "",
};

// Inserted at the start of a document by kind 8 or before a quote by kind 9. The NUL entry is
// built with an explicit length of 1, because a plain "\0" literal would stop at the NUL and give
// an empty string.
const std::vector<std::string> OddBytes = {
    "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "\x80",
    "\x81", "\x81\"", std::string("\0", 1), "\x1B$B", "&#0;", "&#xD800;", "&#x10FFFF;", "&bogus;", "&amp",
    "\xE9\x83\xA8\xE4\xB8",   // a UTF-8 character cut short
};

// Targets for kinds 11 and 12. A name absent from the text makes ReplaceAttribute return it
// unchanged, so such a pick uses up a step and changes nothing.
const std::vector<std::string> AttributeNames = {
    "LocalPath", "FileName", "WebPath", "Id", "No", "Size", "Category", "SizeList", "GoURL", "URL", "Total",
    "Total0", "DownloadPath", "Interval", "Counts", "Type", "HasSub", "B", "LastVer", "Hour", "Desc",
};

// Returns 1 to 512 bytes of s starting at a random offset, never past its end. For example, a
// 10-byte s with from 7 gives length 1 + Below(3), which is 1 to 3 bytes.
std::string Chunk(TRandom& rng, const std::string& s)
{
    // Without this, an empty s would reach substr with a nonsensical span.
    if (s.empty()) return {};
    const size_t from = rng.Below(s.size());
    return s.substr(from, 1 + rng.Below(std::min<size_t>(s.size() - from, 512)));
}

// The text of `count` nested elements, closed or not.
std::string Nesting(size_t count, bool closed)
{
    std::string text;
    // Reserves 8 bytes per level: "<d>" and "</d>" take 7 when closed. Even the deepest nesting of
    // 100000 levels then appends without reallocating.
    text.reserve(count * 8);
    for (size_t i = 0; i < count; ++i) text += "<d>";
    if (closed)
        for (size_t i = 0; i < count; ++i) text += "</d>";
    return text;
}

// Draws the position at before the kind. at may equal s.size(), which insert, substr and find all
// accept as the end of the string. Kinds 8 to 13 look for markup such as a declaration, quotes,
// '<' or attributes, so they are only drawn when xml is set.
void MutateOnce(TRandom& rng, std::string& s, const std::vector<std::string>& others, bool xml,
                const std::vector<std::string>& hostile)
{
    const size_t kinds = xml ? 14 : 8;
    const size_t at = rng.Below(s.size() + 1);
    switch (rng.Below(kinds)) {
    case 0:   // bit flips
        // Makes 1 to 8 flips, each XORing one bit (0..7) of one byte. The emptiness test keeps
        // Below(0), which gives 0, from indexing an empty string.
        for (size_t n = 1 + rng.Below(8); n > 0 && !s.empty(); --n)
            s[rng.Below(s.size())] ^= static_cast<char>(1u << rng.Below(8));
        break;
    case 1:   // a byte set to a telling value
        if (!s.empty()) {
            static const char values[] = {0, '\xFF', '<', '>', '"', '\\', '\x80', '\x7F', '&', '=', '/'};
            s[rng.Below(s.size())] = values[rng.Below(sizeof(values))];
        }
        break;
    case 2:   // truncation
        // Below(size + 1) covers both ends: keeping the whole string or cutting it to nothing.
        s.resize(rng.Below(s.size() + 1));
        break;
    case 3:   // splice with another input
        if (!others.empty()) {
            const std::string& other = rng.Pick(others);
            // Keeps s up to at and appends a random tail of other. The tail is empty when the draw
            // equals other.size().
            s = s.substr(0, at) + other.substr(rng.Below(other.size() + 1));
        }
        break;
    case 4: {   // huge or odd numbers in place of a digit run
        // Searches for a digit at or after at, then from the start. Any string with a digit gets
        // one run replaced; a string without digits is left alone.
        size_t first = s.find_first_of("0123456789", at);
        if (first == std::string::npos) first = s.find_first_of("0123456789");
        if (first == std::string::npos) break;
        const size_t last = s.find_first_not_of("0123456789", first);
        // When the run reaches the end of s, npos becomes s.size() so the count is still the run's
        // length. Example: in Id="123" the first digit is at 4 and last is 7, so three digits are
        // replaced.
        s.replace(first, (last == std::string::npos ? s.size() : last) - first, rng.Pick(HugeNumbers));
        break;
    }
    case 5:   // a chunk repeated
        // The chunk is cut from s before the insert, so existing bytes are repeated at at.
        s.insert(at, Chunk(rng, s));
        break;
    case 6:   // a chunk removed
        // erase clamps the count to what is left, so up to 256 bytes near the end may go.
        if (!s.empty()) s.erase(rng.Below(s.size()), 1 + rng.Below(256));
        break;
    case 7:   // random bytes
        for (size_t n = 1 + rng.Below(16); n > 0; --n)
            s.insert(rng.Below(s.size() + 1), 1, static_cast<char>(rng.Below(256)));
        break;
    case 8: {   // another encoding declared, or a byte-order mark
        const size_t decl = s.find("?>");
        const std::string declared = "<?xml version=\"1.0\" encoding=\"" + rng.Pick(Encodings) + "\"?>";
        // The first "?>" is replaced only when s starts with "<?xml". Otherwise a declaration or
        // odd bytes are put in front, which can leave two declarations.
        if (rng.Percent(50) && s.compare(0, 5, "<?xml") == 0 && decl != std::string::npos)
            s.replace(0, decl + 2, declared);
        else
            s.insert(0, rng.Percent(50) ? declared : rng.Pick(OddBytes));
        break;
    }
    case 9: {   // bytes that are no text in an attribute or between elements
        // Puts the bytes just before the next quote at or after at, which is the edge of an
        // attribute value. When no quote follows, they go at at itself.
        const size_t quote = s.find('"', at);
        s.insert(quote == std::string::npos ? at : quote, rng.Pick(OddBytes));
        break;
    }
    case 10: {   // deep nesting, closed or not
        // Each nesting goes before the next '<' after at, so it lands between tags. 70 percent of
        // the nestings are closed.
        static const size_t depths[] = {64, 300, 5000, 100000};
        size_t lt = s.find('<', at);
        if (lt == std::string::npos) lt = at;
        s.insert(lt, Nesting(depths[rng.Below(4)], rng.Percent(70)));
        break;
    }
    case 11:   // a hostile value for a named attribute
        s = ReplaceAttribute(rng, s, rng.Pick(AttributeNames), rng.Pick(hostile));
        break;
    case 12:   // a huge number for a named attribute
        s = ReplaceAttribute(rng, s, rng.Pick(AttributeNames), rng.Pick(HugeNumbers));
        break;
    case 13: {   // a document type: internal entities, an external one, a huge value
        // In the first entry each entity repeats the one before it ten times. &i; therefore stands
        // for 10 characters times 10 to the 8th, about a billion. The second entry declares an
        // external entity x and the third an external DTD.
        static const std::string dtds[] = {
            "<!DOCTYPE Root [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
            "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
            "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>",
            "<!DOCTYPE Root [<!ENTITY x SYSTEM \"file:///C:/windows/win.ini\">]>",
            "<!DOCTYPE Root SYSTEM \"http://127.0.0.1:1/x.dtd\">",
        };
        // The type goes before "<Root", or at the start when there is no root. The reference is
        // searched with the old at after this insert, so it may land in a different attribute.
        // When no =" follows, no reference is added.
        const size_t root = s.find("<Root");
        s.insert(root == std::string::npos ? 0 : root, dtds[rng.Below(3)]);
        const size_t quote = s.find("=\"", at);
        if (quote != std::string::npos) s.insert(quote + 2, rng.Percent(50) ? "&i;" : "&x;");
        break;
    }
    }
}

} // namespace

// Collects up to 64 places where the name occurs, picks one at random and replaces the text
// between its opening quote and the next '"'. The leading space in key stops a name from matching
// the tail of a longer name.
std::string ReplaceAttribute(TRandom& rng, const std::string& xml, const std::string& name, const std::string& value)
{
    const std::string key = " " + name + "=\"";
    std::vector<size_t> places;
    for (size_t p = xml.find(key); p != std::string::npos && places.size() < 64; p = xml.find(key, p + 1))
        places.push_back(p);
    // No occurrence, or an opening quote with no closing one, returns xml unchanged.
    if (places.empty()) return xml;
    const size_t start = places[rng.Below(places.size())] + key.size();
    const size_t end = xml.find('"', start);
    if (end == std::string::npos) return xml;
    // Markup characters are escaped so the value, not the document, is odd.
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '"': escaped += "&quot;"; break;
        case '<': escaped += "&lt;"; break;
        case '&': escaped += "&amp;"; break;
        default: escaped += c;
        }
    }
    // Only '"', '<' and '&' are escaped; every other byte goes in as it is. Example: in Id="1001"
    // with value a"b, the result is Id="a&quot;b".
    return xml.substr(0, start) + escaped + xml.substr(end);
}

// Works on a copy, so input is unchanged. The step count is drawn first and every step draws from
// the same rng, so the result depends only on rng's state on entry.
std::string Mutate(TRandom& rng, const std::string& input, const std::vector<std::string>& others, bool xml,
                   const std::vector<std::string>& hostile)
{
    std::string s = input;
    for (size_t n = 1 + rng.Below(4); n > 0; --n) MutateOnce(rng, s, others, xml, hostile);
    return s;
}
