/*
 * Reads and writes the subject element. ReadSubject is a template, so one body serves both DOM
 * nodes and the quick reader's elements. It fills a fresh subject, adds one image per child
 * element with each image pointing back to that subject, and hands the subject out only when
 * everything read. WriteSubjectElement writes the subject's attributes in a fixed order, then one
 * "I" child per image. It stops adding images once the writer reports a failure.
 */
#include "catalog/SubjectXml.h"

#include "core/MyFunc.h"

#include <array>

namespace {

// "Total0" to "Total16", made once.
const std::array<std::string, SizeCount>& TotalNames()
{
    // The names are built once, by an immediately invoked lambda, into a function-local static.
    // Its initialisation runs once even with concurrent first calls.
    static const std::array<std::string, SizeCount> names = [] {
        std::array<std::string, SizeCount> n;
        for (int i = 0; i < SizeCount; ++i) n[static_cast<size_t>(i)] = "Total" + std::to_string(i);
        return n;
    }();
    return names;
}

template <typename Node>
bool ReadSubject(Node node, bool withImageRemark, std::unique_ptr<TWallSubject>& subject)
{
    // The output is cleared first, so a false return never leaves a subject behind from an earlier
    // call.
    subject.reset();
    auto s = std::make_unique<TWallSubject>();
    // Only Category aborts the read. Every other attribute takes whatever XmlText or XmlInt return
    // for it.
    if (!XmlDecimal(node, "Category", s->Category)) return false;
    s->Id = XmlInt(node, "Id");
    s->Desc = XmlText(node, "Desc");
    s->Remark = XmlText(node, "Remark");
    s->Total = XmlText(node, "Total");
    s->GoURL = XmlText(node, "GoURL");
    s->Counts = XmlInt(node, "Counts");
    s->Date = XmlText(node, "Date");
    s->SizeType = XmlText(node, "SizeType");
    s->SizeList = XmlText(node, "SizeList");
    s->Author = XmlText(node, "Author");
    s->LocalPath = XmlText(node, "LocalPath");
    s->FileName = XmlText(node, "FileName");
    s->CRC = XmlText(node, "CRC");
    s->WebPath = XmlText(node, "WebPath");

    TXmlList<Node> children;
    if (!ChildElements(node, children)) return false;
    for (const auto& entry : children) {
        const Node child = RawNode(entry);
        auto image = std::make_unique<TWallImage>();
        // This raw back pointer stays valid after s is moved into subject, because moving the
        // unique_ptr does not move the subject it owns.
        image->Subject = s.get();
        image->No = XmlInt(child, "No");
        image->Desc = XmlText(child, "Desc");
        if (withImageRemark) image->Remark = XmlText(child, "Remark");
        // Slot i of Total reads the attribute named TotalNames()[i], so slot 3 comes from
        // "Total3".
        for (size_t i = 0; i < image->Total.size(); ++i) image->Total.Set(i, XmlText(child, TotalNames()[i]));
        image->FileName = XmlText(child, "FileName");
        image->CRC = XmlText(child, "CRC");
        s->Images.Add(std::move(image));
    }
    // The subject is handed out only here. If ChildElements fails, s and the images already added
    // are freed when the function returns.
    subject = std::move(s);
    return true;
}

} // namespace

bool ReadSubjectElement(IXMLDOMNode* node, bool withImageRemark, std::unique_ptr<TWallSubject>& subject)
{
    return ReadSubject(node, withImageRemark, subject);
}

bool ReadSubjectElement(const TXmlElement* node, bool withImageRemark, std::unique_ptr<TWallSubject>& subject)
{
    return ReadSubject(node, withImageRemark, subject);
}

void WriteSubjectElement(TXmlWriter& writer, IXMLDOMElement* parent, const TWallSubject& subject,
                         const char* elementName)
{
    const ComPtr<IXMLDOMElement> e = writer.Add(parent, elementName);
    writer.SetInt(e.Get(), "Id", subject.Id);
    writer.Set(e.Get(), "Desc", subject.Desc);
    writer.Set(e.Get(), "Remark", subject.Remark);
    writer.Set(e.Get(), "Author", subject.Author);
    writer.Set(e.Get(), "Date", subject.Date);
    writer.SetInt(e.Get(), "Counts", subject.Counts);
    writer.SetInt(e.Get(), "Category", subject.Category);
    writer.Set(e.Get(), "SizeType", subject.SizeType);
    writer.Set(e.Get(), "SizeList", subject.SizeList);
    writer.Set(e.Get(), "LocalPath", subject.LocalPath);
    writer.Set(e.Get(), "FileName", subject.FileName);
    writer.Set(e.Get(), "CRC", subject.CRC);
    writer.Set(e.Get(), "Total", subject.Total);
    writer.Set(e.Get(), "WebPath", subject.WebPath);
    writer.Set(e.Get(), "GoURL", subject.GoURL);
    for (const auto& image : subject.Images) {
        // Writer health is checked before each image. The subject's own attributes are written
        // without this check.
        if (!writer.Ok()) return;
        const ComPtr<IXMLDOMElement> i = writer.Add(e.Get(), "I");
        writer.SetInt(i.Get(), "No", image->No);
        writer.Set(i.Get(), "Desc", image->Desc);
        writer.Set(i.Get(), "Remark", image->Remark);
        writer.Set(i.Get(), "FileName", image->FileName);
        writer.Set(i.Get(), "CRC", image->CRC);
        for (int n = 0; n < SizeCount; ++n) {
            // Empty slots write no attribute; slot n is written as "Total" followed by n.
            const std::string total = image->Total[static_cast<size_t>(n)];
            if (!total.empty()) writer.Set(i.Get(), ("Total" + std::to_string(n)).c_str(), total);
        }
    }
}
