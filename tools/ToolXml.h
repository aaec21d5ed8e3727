// Catalog documents of a server tree as the publish and guide commands see
// them: xmz containers unpacked into a private folder and read through the
// MSXML DOM (COM must be initialised on the thread), or written from XML
// text.
#pragma once

#include "tools/ToolText.h"

#include <string>

// A fresh folder below the temporary folder, removed with everything in it
// when the holder goes.
class TWorkFolder {
public:
    TWorkFolder();
    ~TWorkFolder();
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;
    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }   // ends with "\"

private:
    std::string path_;
};

// The packed file's bytes; false when there is no readable container.
bool ReadContainerBytes(const TWorkFolder& work, const std::string& container, std::string& bytes);
// The container's XML as elements with GBK attribute values (elements only:
// text, comments and white space are passed over). False with a reason.
bool ReadContainerXml(const TWorkFolder& work, const std::string& container, TXmlElement& root, std::string& error);
// Packs the bytes, under the name innerName, into the container (created
// with its folders; an old one is replaced only by a complete new one).
bool WriteContainer(const TWorkFolder& work, const std::string& container, const std::string& innerName,
                    const std::string& bytes);
// MD5 of the bytes as 32 lower-case hex digits.
std::string BytesDigest(const TWorkFolder& work, const std::string& bytes);
