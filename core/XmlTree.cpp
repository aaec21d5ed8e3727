/*
 * Parses a restricted, plain UTF-8 subset of XML into a compact tree and reads attributes from it.
 * TXmlTree::Parse runs the Parser over the text. The parser appends each element's name and its
 * attribute block (name NUL value NUL, with values converted to GBK) to one string. It records
 * elements in document order, with child and sibling links stored as index distances. Character
 * data, comments and CDATA are checked but not kept. Anything outside the subset (namespaces,
 * non-ASCII names, document types, other encodings) fails the parse.
 */
#include "core/XmlTree.h"

#include "core/MyFunc.h"
#include "core/TextCodec.h"

#include <windows.h>
#include <oleauto.h>

#include <climits>

namespace {

// Element refuses any depth above this. The root is depth 0, so the recursion through Element and
// Content stays bounded.
constexpr int MaxDepth = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
// Control characters other than the three blanks are not allowed in XML.
bool IsForbidden(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// substr clamps to the text, so a text shorter than prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool SameNoCase(std::string_view a, std::string_view b)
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

// Leaves out the surrogates D800 to DFFF as well as FFFE and FFFF, so a character reference can
// never produce them.
bool IsXmlChar(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Values as the DOM hands them over: UTF-16, then GBK.
std::string Utf8ToGbk(std::string_view utf8)
{
    // The first call measures and the second converts. PlainUtf8 has already checked the whole
    // document as UTF-8.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return WideToGbk(wide);
}

bool AllAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Attribute value in a block of name, NUL, value, NUL entries; null when
// the block has no attribute of that name.
const char* FindIn(std::string_view block, std::string_view name)
{
    // Each step compares one name, then skips past its value's NUL. Example: for the block id,
    // NUL, 7, NUL, type, NUL, a, NUL and the name type, the first step moves to offset 5 and the
    // second returns a pointer to a. Values never hold a NUL: PlainUtf8 refuses NUL bytes and
    // IsXmlChar refuses &#0;. Each returned value therefore ends at its own NUL.
    for (size_t at = 0; at < block.size();) {
        const size_t nameEnd = block.find('\0', at);
        if (block.substr(at, nameEnd - at) == name) return block.data() + nameEnd + 1;
        at = block.find('\0', nameEnd + 1) + 1;
    }
    return nullptr;
}

// Recursive descent with one reading position, at_, into s_. Each rule returns false at the first
// thing outside the subset. What it has stored is meaningful only when Document returns true.
class Parser {
public:
    // Into text and elements (see TXmlTree); with both null the document
    // is only checked and nothing is kept.
    Parser(std::string_view document, std::string* text, std::vector<TXmlElement>* elements)
        : s_(document), text_(text), elements_(elements)
    {
    }

    bool Document()
    {
        // The declaration is taken only at the very start, and only as "<?xml" followed by a
        // blank, so "<?xml-stylesheet" does not count as one. Misc then refuses it because the
        // instruction begins with xml.
        if (StartsWith(s_, "<?xml") && s_.size() > 5 && IsBlank(s_[5]) && !Declaration()) return false;
        if (!Misc()) return false;
        size_t root = 0;
        // Exactly one root element, followed by nothing but blanks, comments and processing
        // instructions up to the end.
        if (!Element(0, root)) return false;
        return Misc() && at_ == s_.size();
    }

private:
    bool Keep() const { return elements_ != nullptr; }
    bool More() const { return at_ < s_.size(); }
    char Peek() const { return s_[at_]; }
    bool Ahead(std::string_view what) const { return s_.substr(at_, what.size()) == what; }
    void SkipBlanks()
    {
        while (More() && IsBlank(Peek())) ++at_;
    }
    // Moves past the next `end`; false when there is none or a character
    // before it is not allowed.
    bool SkipPast(std::string_view end)
    {
        // Searches the whole rest of the text; a control character before the end marker fails the
        // call.
        const size_t found = s_.find(end, at_);
        if (found == std::string_view::npos) return false;
        for (size_t i = at_; i < found; ++i)
            if (IsForbidden(static_cast<unsigned char>(s_[i]))) return false;
        at_ = found + end.size();
        return true;
    }

    // <?xml version="1.0" encoding="UTF-8"?>: only UTF-8 (or no encoding).
    bool Declaration()
    {
        const size_t end = s_.find("?>");
        if (end == std::string_view::npos) return false;
        const std::string_view decl = s_.substr(0, end);
        // Only the encoding is checked; the version and anything else before ?> are passed over. A
        // missing encoding counts as UTF-8.
        const size_t enc = decl.find("encoding");
        if (enc != std::string_view::npos) {
            size_t i = enc + 8;
            while (i < decl.size() && IsBlank(decl[i])) ++i;
            if (i >= decl.size() || decl[i] != '=') return false;
            ++i;
            while (i < decl.size() && IsBlank(decl[i])) ++i;
            if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return false;
            const char quote = decl[i++];
            const size_t close = decl.find(quote, i);
            if (close == std::string_view::npos) return false;
            const std::string_view name = decl.substr(i, close - i);
            if (!SameNoCase(name, "utf-8") && !SameNoCase(name, "utf8")) return false;
        }
        at_ = end + 2;
        return true;
    }

    // Blanks, comments and processing instructions between the parts of
    // the document; a document type is not taken.
    bool Misc()
    {
        // Returns true at the first thing that is none of these, including the end of the text.
        // "<!" at that point would start a document type, which is refused.
        for (;;) {
            SkipBlanks();
            if (Ahead("<!--")) {
                at_ += 4;
                if (!SkipPast("-->")) return false;
            } else if (Ahead("<?")) {
                at_ += 2;
                // A processing instruction whose name starts with xml is refused anywhere after
                // the start.
                if (Ahead("xml") || !SkipPast("?>")) return false;
            } else {
                return !Ahead("<!");
            }
        }
    }

    bool Name(std::string& name)
    {
        const size_t start = at_;
        // The first character is an ASCII letter or underscore; later ones may also be digits, '-'
        // and '.'. A following ':' or non-ASCII byte fails the whole name.
        if (!More() || !IsNameStart(Peek())) return false;
        while (More() && IsNameChar(Peek())) ++at_;
        // Namespaces and names of other scripts go to the DOM.
        if (More() && (Peek() == ':' || static_cast<unsigned char>(Peek()) >= 0x80)) return false;
        name.assign(s_.substr(start, at_ - start));
        return true;
    }

    // An entity or character reference after '&'; its text appended.
    bool Reference(std::string& out)
    {
        const size_t semi = s_.find(';', at_);
        // The text between '&' and ';' is at most 12 bytes. Example: "#x41" gives 0x41 and appends
        // A. "#X41" fails, because only a lowercase x marks hex.
        if (semi == std::string_view::npos || semi - at_ > 12) return false;
        const std::string_view ref = s_.substr(at_, semi - at_);
        at_ = semi + 1;
        if (ref == "amp") out += '&';
        else if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            unsigned long code = 0;
            for (char c : digits) {
                int d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else return false;
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
                // Checked after each digit, so a long run of digits stops before code can
                // overflow.
                if (code > 0x10FFFF) return false;
            }
            if (!IsXmlChar(code)) return false;
            AppendUtf8(out, code);
        } else {
            return false;
        }
        return true;
    }

    // A quoted attribute value, with references resolved and literal blanks
    // made spaces (a CR LF pair one space), as XML parsers normalise it.
    bool Value(std::string& out)
    {
        // Example: a, CR, LF, b between quotes gives "a b". Tabs and line ends produced by
        // character references are appended as they are, not turned into spaces.
        if (!More() || (Peek() != '"' && Peek() != '\'')) return false;
        const char quote = s_[at_++];
        while (More() && Peek() != quote) {
            const char c = s_[at_];
            if (c == '&') {
                ++at_;
                if (!Reference(out)) return false;
                continue;
            }
            // A literal '<' is not allowed inside a value.
            if (c == '<' || IsForbidden(static_cast<unsigned char>(c))) return false;
            ++at_;
            if (c == '\r') {
                if (More() && Peek() == '\n') ++at_;
                out += ' ';
            } else if (c == '\t' || c == '\n') {
                out += ' ';
            } else {
                out += c;
            }
        }
        // The text ended before the closing quote.
        if (!More()) return false;
        ++at_;
        return true;
    }

    // The element at the reading position; index its place in elements_.
    bool Element(int depth, size_t& index)
    {
        if (depth > MaxDepth || !More() || Peek() != '<') return false;
        ++at_;
        std::string name;
        if (!Name(name)) return false;
        std::string block;   // the attributes, name NUL value NUL each
        bool empty = false;
        for (;;) {
            const size_t before = at_;
            SkipBlanks();
            if (!More()) return false;
            if (Ahead("/>")) {
                at_ += 2;
                empty = true;
                break;
            }
            if (Peek() == '>') {
                ++at_;
                break;
            }
            // Example: <a x="1"y="2"> fails here, because no blank separates the second attribute
            // from the first value.
            if (at_ == before) return false;   // attributes are set apart by blanks
            std::string attribute, raw;
            if (!Name(attribute)) return false;
            // Namespace declarations, and any attribute name starting with xmlns, fail the parse.
            if (StartsWith(attribute, "xmlns")) return false;
            SkipBlanks();
            if (!More() || Peek() != '=') return false;
            ++at_;
            SkipBlanks();
            if (!Value(raw)) return false;
            // A repeated attribute name fails the parse, so Find never has two answers.
            if (FindIn(block, attribute)) return false;
            block += attribute;
            block += '\0';
            // Only values that are kept and contain non-ASCII bytes are converted to GBK; in
            // check-only mode the raw bytes suffice.
            block += Keep() && !AllAscii(raw) ? Utf8ToGbk(raw) : raw;
            block += '\0';
        }
        // With nothing kept, index stays 0 and no links are written.
        index = 0;
        if (Keep()) {
            index = elements_->size();
            TXmlElement element;
            // These are offsets, not pointers, into text_, which reallocates as it grows. Parse
            // sets the base pointer once the text is final.
            element.name_ = static_cast<uint32_t>(text_->size());
            element.nameSize_ = static_cast<uint32_t>(name.size());
            *text_ += name;
            element.attributes_ = static_cast<uint32_t>(text_->size());
            element.attributesSize_ = static_cast<uint32_t>(block.size());
            *text_ += block;
            elements_->push_back(element);
        }
        // A self-closed element has no content to read.
        return empty || Content(name, index, depth);
    }

    bool Content(const std::string& elementName, size_t index, int depth)
    {
        // 0 can stand for "none" because a child is always stored after its parent, so a child's
        // index is never 0.
        size_t last = 0;   // the last child read, 0 before the first
        for (;;) {
            if (!More()) return false;
            const char c = Peek();
            if (c == '<') {
                if (Ahead("</")) {
                    at_ += 2;
                    std::string name;
                    if (!Name(name) || name != elementName) return false;
                    SkipBlanks();
                    if (!More() || Peek() != '>') return false;
                    ++at_;
                    return true;
                }
                if (Ahead("<!--")) {
                    at_ += 4;
                    if (!SkipPast("-->")) return false;
                } else if (Ahead("<![CDATA[")) {
                    at_ += 9;
                    if (!SkipPast("]]>")) return false;
                } else if (Ahead("<?")) {
                    at_ += 2;
                    if (Ahead("xml") || !SkipPast("?>")) return false;
                } else if (Ahead("<!")) {
                    return false;
                } else {
                    size_t child = 0;
                    // The child takes its index before any of its own children are stored, so both
                    // kinds of distance are positive.
                    if (!Element(depth + 1, child)) return false;
                    if (Keep()) {
                        // Links are distances within elements_, which stay
                        // right while the vector grows.
                        if (last == 0) (*elements_)[index].firstChild_ = static_cast<int32_t>(child - index);
                        else (*elements_)[last].next_ = static_cast<int32_t>(child - last);
                        last = child;
                    }
                }
            } else if (c == '&') {
                ++at_;
                std::string ignored;
                // References in character data are checked and then dropped; text content is never
                // kept.
                if (!Reference(ignored)) return false;
            } else {
                if (IsForbidden(static_cast<unsigned char>(c))) return false;
                // A literal "]]>" in character data fails the parse: this '>' closes one when the
                // two bytes before it are "]]".
                if (c == '>' && at_ >= 2 && s_.substr(at_ - 2, 3) == "]]>") return false;
                ++at_;
            }
        }
    }

    std::string_view s_;
    size_t at_ = 0;
    std::string* text_;
    std::vector<TXmlElement>* elements_;
};

// Outside the grammar: a byte order mark is passed over, another
// encoding's mark or bytes that are not UTF-8 go to the DOM.
bool PlainUtf8(std::string_view& text)
{
    // The byte order mark is removed from the caller's view as well, so the parser starts after
    // it.
    if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    // Empty text, text too long for MultiByteToWideChar's int length, and any NUL byte all fail.
    // Refusing NUL keeps the attribute blocks splittable at NUL.
    if (text.empty() || text.size() > INT_MAX || text.find('\0') != std::string_view::npos) return false;
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                                 0) != 0;
}

} // namespace

// A view into the tree's text; it stays valid only while that tree keeps the text.
std::string_view TXmlElement::Name() const { return std::string_view(text_ + name_, nameSize_); }

const char* TXmlElement::Find(std::string_view name) const
{
    return FindIn(std::string_view(text_ + attributes_, attributesSize_), name);
}

bool TXmlTree::Parse(std::string_view text)
{
    // Both are cleared first, so a failed parse leaves an empty tree.
    text_.clear();
    elements_.clear();
    if (!PlainUtf8(text)) return false;
    // What is kept is never longer than the document (references resolve
    // to fewer bytes, GBK takes fewer than UTF-8, markup is dropped): one
    // block, no copies while it fills.
    std::string kept;
    kept.reserve(text.size());
    std::vector<TXmlElement> elements;
    if (!Parser(text, &kept, &elements).Document()) return false;
    text_ = std::move(kept);
    elements_ = std::move(elements);
    elements_.shrink_to_fit();
    // Set only after the move and the shrink. Moving kept can change its data pointer, since a
    // short string lives inside the object, so only now is the final address known.
    for (TXmlElement& element : elements_) element.text_ = text_.data();
    return true;
}

bool XmlTreeReadable(std::string_view text)
{
    // Checks only: the parser gets no output and no value is converted.
    return PlainUtf8(text) && Parser(text, nullptr, nullptr).Document();
}

// Only the root's direct children are searched, and the first one with that name wins. Returns
// nullptr when there is no root or no match.
const TXmlElement* FindSection(const TXmlTree& tree, const char* name)
{
    if (!tree.Root()) return nullptr;
    for (const TXmlElement* child = tree.Root()->FirstChild(); child; child = child->NextSibling())
        if (child->Name() == name) return child;
    return nullptr;
}

// Always returns true; a null parent gives an empty list.
bool ChildElements(const TXmlElement* parent, TXmlElements& children)
{
    children.clear();
    if (!parent) return true;
    for (const TXmlElement* child = parent->FirstChild(); child; child = child->NextSibling())
        children.push_back(child);
    return true;
}

bool HasAttribute(const TXmlElement* node, const char* name) { return node && node->Find(name); }

// A missing attribute and an empty value both give an empty string.
std::string XmlText(const TXmlElement* node, const std::string& name)
{
    const char* value = node ? node->Find(name) : nullptr;
    return value ? std::string(value) : std::string();
}

int XmlInt(const TXmlElement* node, const std::string& name)
{
    const char* found = node ? node->Find(name) : nullptr;
    if (!found) return 0;
    const std::string valueText(found);
    const std::string* value = &valueText;
    // A plain decimal number reads as itself; anything else as the DOM
    // helper reads it, through the invariant locale's conversion.
    int plain = 0;
    // A leading space skips this shortcut, so such text is converted by VariantChangeTypeEx, as
    // the DOM reader converts it.
    if (!value->empty() && (*value)[0] != ' ' && ParseXmlDecimal(*value, plain)) return plain;
    const std::wstring wide = GbkToWide(*value);
    VARIANT text, number;
    ::VariantInit(&text);
    ::VariantInit(&number);
    text.vt = VT_BSTR;
    text.bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    // Any failure, including a failed BSTR allocation, gives 0.
    const int result = text.bstrVal && SUCCEEDED(::VariantChangeTypeEx(&number, &text, LOCALE_INVARIANT, 0, VT_I4))
                           ? number.lVal
                           : 0;
    ::VariantClear(&text);
    ::VariantClear(&number);
    return result;
}

int XmlIntDef(const TXmlElement* node, const std::string& name, int def)
{
    int value = 0;
    // Returns def when the attribute is missing, empty, or not a plain decimal in int range; for
    // example, "12x" gives def.
    return ParseXmlDecimal(XmlText(node, name), value) ? value : def;
}

bool XmlDecimal(const TXmlElement* node, const char* name, int& value)
{
    // The attribute is read with two defaults. A valid value gives the same number both times,
    // while a missing or bad one gives 0 and 1, so value is set only in the first case. Example:
    // "7" sets 7; "x" returns false and leaves value unchanged.
    const int low = XmlIntDef(node, name, 0);
    const int high = XmlIntDef(node, name, 1);
    if (low != high) return false;
    value = low;
    return true;
}

bool XmlFirstChar(const TXmlElement* node, const char* name, char& value)
{
    const std::string text = XmlText(node, name);
    if (text.empty()) return false;
    // Only the first byte of the GBK text is taken.
    value = text[0];
    return true;
}

// Only exactly "Y" is true; "y", "Yes" and a missing attribute are all false.
bool XmlFlag(const TXmlElement* node, const char* name) { return XmlText(node, name) == "Y"; }
