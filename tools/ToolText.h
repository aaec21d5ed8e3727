// Text files of the publish and sample commands: the description files the
// people who publish write by hand (GBK or UTF-8), and the XML text of the
// catalog documents.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// GBK to UTF-8; characters GBK holds always convert.
std::string GbkToUtf8(std::string_view text);

// The bytes of a hand-written text file as GBK. A file that starts with the
// UTF-8 byte-order mark, or that is valid UTF-8 and not plain ASCII, is read
// as UTF-8; anything else must be valid GBK. False with a reason in error
// for invalid bytes or characters GBK cannot hold.
bool DecodeTextFile(const std::string& bytes, std::string& text, std::string& error);

// Whole-file reading and writing (GBK paths). Writing goes to a temporary
// file beside the target that then replaces it, creating the folder first.
bool ReadFileBytes(const std::string& path, std::string& bytes);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// One "key=value" line of an INI-like text.
struct TIniLine {
    std::string Section;   // as written between the brackets, trimmed
    std::string Key;       // trimmed
    std::string Value;     // trimmed
    int Line = 0;          // 1-based line number, for messages
};

// Parses an INI-like text: "[section]" lines, "key=value" lines (split at
// the first "="), blank lines and comments starting with ";" or "#". A line
// that is none of these, or a key before the first section, is an error:
// false, with "line N: ..." in error.
bool ParseIni(const std::string& text, std::vector<TIniLine>& lines, std::string& error);

// The path without separators at its end (a drive root keeps its own).
// Works on the characters, so a GBK character whose second byte is "\"
// stays whole.
std::string WithoutTrailingSeparator(const std::string& path);

// Case-insensitive comparison of ASCII names (section and key names).
bool SameName(std::string_view a, std::string_view b);

// One XML element of a document the tool writes: its name, attributes in
// the order given (names ASCII, values GBK) and child elements.
struct TXmlElement {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attributes;
    std::vector<TXmlElement> Children;

    TXmlElement() = default;
    explicit TXmlElement(std::string name) : Name(std::move(name)) {}
    TXmlElement& Set(const std::string& name, const std::string& value);
    TXmlElement& Add(TXmlElement child);
    // The value of the first attribute of that name; empty when absent.
    std::string Get(const std::string& name) const;
    // The first child element of that name; null when there is none.
    const TXmlElement* Find(const std::string& name) const;
};

// The document as UTF-8 XML text with its declaration, one element per line
// (the readers pass over the white space between elements).
std::string XmlDocumentText(const TXmlElement& root);
