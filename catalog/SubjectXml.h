// The subject element: one schema for the subject list "file.xmz", the
// downloaded-subject list "downloadfile.xmz" and the download-guide files.
#pragma once

#include "catalog/CatalogXml.h"
#include "core/WallClass.h"

#include <memory>

// Builds a subject with its images (each pointing to it) from a subject
// element. The images' "Remark" is read only with withImageRemark (the
// subject list does not carry it). The local flags and Size keep the
// record's defaults; the caller sets them. False, and no subject, when
// "Category" is not a decimal number or the DOM fails.
bool ReadSubjectElement(IXMLDOMNode* node, bool withImageRemark, std::unique_ptr<TWallSubject>& subject);
bool ReadSubjectElement(const TXmlElement* node, bool withImageRemark, std::unique_ptr<TWallSubject>& subject);

// Appends the subject as an element of that name below parent, with one
// "I" per image in image order. Subject attributes in the order "Id",
// "Desc", "Remark", "Author", "Date", "Counts", "Category", "SizeType",
// "SizeList", "LocalPath", "FileName", "CRC", "Total", "WebPath", "GoURL";
// image attributes "No", "Desc", "Remark", "FileName", "CRC", then the
// non-empty ones of "Total0" to "Total16".
void WriteSubjectElement(TXmlWriter& writer, IXMLDOMElement* parent, const TWallSubject& subject,
                         const char* elementName);
