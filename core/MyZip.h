// The xmz container: one file's bytes, name and date in one zlib stream.
//
// Inflated, a container is the file's bytes, then a profile (INI) text
// naming it ("[file1]" with FileName, Password, FileSize, FileDate), then
// the length of that text as 4 little-endian bytes. The catalog documents,
// the program files of an update and the local state documents travel in it.
#pragma once

#include <cstddef>
#include <string>

class TMyZip {
public:
    // Largest inflated payload either side accepts. Containers are small
    // documents, pictures and program files; a container claiming more is
    // broken or hostile and is refused before it exhausts memory.
    static constexpr size_t MaxPayload = size_t{256} * 1024 * 1024;
    // The limit for documents, which are parsed into a DOM several times
    // their size: a 32-bit process keeps room for that and for the rest.
    static constexpr size_t MaxDocumentPayload = size_t{32} * 1024 * 1024;

    // Packs the source file into the container, creating the container's
    // folders. The container is written beside its final name and moved
    // into place when complete, so a failure (source missing or locked,
    // folder not writable, disk full, source too large) leaves any earlier
    // container untouched. True on success.
    bool Pack(const std::string& source, const std::string& container);

    // Extracts the container's file into targetFolder under its recorded
    // name, with its recorded date; the path of the written file, or empty.
    // Containers come from the server, so the recorded name must be a plain
    // file name (no folders, drives, streams or device names) and every
    // length must fit the payload. The output is written to a temporary file
    // in the folder and moved into place only when complete: on any failure
    // nothing is written and an existing file of that name stays as it was.
    // A payload larger than maxPayload (at most MaxPayload) is refused.
    std::string Unpack(const std::string& container, const std::string& targetFolder,
                       size_t maxPayload = MaxPayload);

    // The container's file's bytes, checked as Unpack checks them, without
    // writing anything: readers that only parse a document need no file of
    // a fixed name that another reader (a thread, another process of this
    // user) could replace or delete under them. False when broken.
    bool Read(const std::string& container, std::string& bytes, size_t maxPayload = MaxPayload);
};
