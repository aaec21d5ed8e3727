#include "catalog/SubjectXml.h"

#include "core/MyFunc.h"

bool ReadSubjectElement(IXMLDOMNode* node, bool withImageRemark, std::unique_ptr<TWallSubject>& subject)
{
    subject.reset();
    auto s = std::make_unique<TWallSubject>();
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

    TXmlNodes children;
    if (!ChildElements(node, children)) return false;
    for (const ComPtr<IXMLDOMNode>& child : children) {
        auto image = std::make_unique<TWallImage>();
        image->Subject = s.get();
        image->No = XmlInt(child.Get(), "No");
        image->Desc = XmlText(child.Get(), "Desc");
        if (withImageRemark) image->Remark = XmlText(child.Get(), "Remark");
        for (int i = 0; i < SizeCount; ++i)
            image->Total[static_cast<size_t>(i)] = XmlText(child.Get(), ("Total" + std::to_string(i)).c_str());
        image->FileName = XmlText(child.Get(), "FileName");
        image->CRC = XmlText(child.Get(), "CRC");
        s->Images.Add(std::move(image));
    }
    subject = std::move(s);
    return true;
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
        if (!writer.Ok()) return;
        const ComPtr<IXMLDOMElement> i = writer.Add(e.Get(), "I");
        writer.SetInt(i.Get(), "No", image->No);
        writer.Set(i.Get(), "Desc", image->Desc);
        writer.Set(i.Get(), "Remark", image->Remark);
        writer.Set(i.Get(), "FileName", image->FileName);
        writer.Set(i.Get(), "CRC", image->CRC);
        for (int n = 0; n < SizeCount; ++n) {
            const std::string& total = image->Total[static_cast<size_t>(n)];
            if (!total.empty()) writer.Set(i.Get(), ("Total" + std::to_string(n)).c_str(), total);
        }
    }
}
