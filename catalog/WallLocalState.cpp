// The local state documents of the catalog manager: "setupfile.xmz" (the
// user's choices and settings), "downloadfile.xmz" (the downloaded
// subjects), the start-up load of every local document and the start-up
// repair of the download folder.
#include "catalog/WallDownloadFiles.h"

#include "catalog/CatalogPaths.h"
#include "catalog/CatalogXml.h"
#include "catalog/FileIndex.h"
#include "catalog/NoThrow.h"
#include "catalog/SubjectXml.h"
#include "core/MyFunc.h"
#include "core/NameCode.h"
#include "core/PartialDownload.h"
#include "core/TextCodec.h"
#include "core/comm.h"

#include <cwctype>

#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// The section's children; none when the section is absent. False when the
// DOM fails, which ends the section.
// Written once for the DOM and for the quick reader (core/XmlTree.h):
// Document is IXMLDOMDocument* or TXmlTree, Node its node.
template <typename Document>
using NodeOf = decltype(RawNode(FindSection(std::declval<const Document&>(), "")));

template <typename Document>
bool SectionChildren(const Document& document, const char* name, TXmlList<NodeOf<Document>>& children)
{
    const auto section = FindSection(document, name);
    return ChildElements(RawNode(section), children);
}

void SetParasDefaults(TWallParas& paras)
{
    static const std::string option = "0";
    paras.Change = true;
    paras.Hour = 0;
    paras.Minute = 0;
    paras.Second = 15;
    paras.Option = option;
    paras.WallTypes = WallTypesDefault("1");
    paras.PlayMusic = true;
    paras.MusicType = '1';
    paras.MusicFile.clear();
    paras.SpecialStyle = true;
    paras.PlayRecycle = true;
    paras.Interval = 3;
    paras.ServerIP.clear();
    paras.PauseOnBattery = true;
    paras.Shuffle = false;
    paras.PauseOnMetered = true;
    paras.Fade = true;
}

template <typename Document>
void ReadCategoryFlags(const Document& document, TWallCategorys& categorys)
{
    TXmlList<NodeOf<Document>> children;
    if (!SectionChildren(document, "Category", children)) return;
    for (const auto& child : children) {
        if (AppClosing) return;
        if (TWallCategory* category = categorys.FindById(XmlInt(RawNode(child), "Id")))
            category->AutoDownload = XmlFlag(RawNode(child), "N");
    }
}

// The flags of the subjects the list holds; images match by position and No.
template <typename Document>
void ReadSubjectFlags(const Document& document, const char* section, TWallSubjects& subjects)
{
    TXmlList<NodeOf<Document>> children;
    if (!SectionChildren(document, section, children)) return;
    // The first subject of each Id, as FindById would find it.
    std::unordered_map<int, TWallSubject*> byId;
    byId.reserve(static_cast<size_t>(subjects.Count()));
    for (const auto& subject : subjects) byId.emplace(subject->Id, subject.get());
    TXmlList<NodeOf<Document>> images;
    for (const auto& child : children) {
        if (AppClosing) return;
        const auto found = byId.find(XmlInt(RawNode(child), "Id"));
        if (found == byId.end()) continue;
        TWallSubject* subject = found->second;
        subject->Marked = XmlFlag(RawNode(child), "N");
        subject->Size = XmlInt(RawNode(child), "Size");
        subject->InWallList = XmlFlag(RawNode(child), "S");
        subject->Downloaded = XmlFlag(RawNode(child), "D");
        if (!ChildElements(RawNode(child), images)) return;
        for (size_t j = 0; j < images.size(); ++j) {
            TWallImage* image = subject->Images.Get(static_cast<int>(j));
            if (image && image->No == XmlInt(RawNode(images[j]), "No"))
                image->Downloaded = XmlFlag(RawNode(images[j]), "D");
        }
    }
}

// One wallpaper-list entry; false for an entry that ends the section (an
// empty "Type" or "HasSub", or a subject entry whose Id is not a number).
template <typename Node>
bool ReadPaper(Node node, TMainSetupFiles& model, std::unique_ptr<TWallPaper>& paper)
{
    paper = std::make_unique<TWallPaper>();
    paper->Id = XmlText(node, "Id");
    if (!XmlFirstChar(node, "Type", paper->Type)) return false;
    switch (paper->Type) {
    case '1':
    case '2': {
        int id = 0;
        if (!XmlDecimal(node, "Id", id)) return false;
        TWallSubjects& list = paper->Type == '1' ? model.Subjects : model.DSubjects;
        // A subject that left its list stays on the wallpaper list, unnamed.
        if (TWallSubject* subject = list.FindById(id)) {
            subject->InWallList = true;
            paper->Name = subject->Desc;
        }
        break;
    }
    case '0':
        paper->Name = XmlText(node, "Name");
        if (!XmlFirstChar(node, "HasSub", paper->HasSub)) return false;
        break;
    default:
        paper->HasSub = ' ';
        break;
    }
    return true;
}

template <typename Document>
void ReadPapers(const Document& document, TMainSetupFiles& model)
{
    TXmlList<NodeOf<Document>> children;
    if (!SectionChildren(document, "WallPaper", children)) return;
    for (const auto& child : children) {
        if (AppClosing) return;
        std::unique_ptr<TWallPaper> paper;
        if (!ReadPaper(RawNode(child), model, paper)) return;
        model.Papers.Add(std::move(paper));
    }
}

template <typename Document>
void ReadUser(const Document& document, TWallUser& user)
{
    const auto node = FindSection(document, "WallUser");
    user.FlagA = XmlFlag(RawNode(node), "A");
    user.TextB = DecodeName(XmlText(RawNode(node), "B"));
    user.FlagC = XmlFlag(RawNode(node), "C");
    user.TextD = XmlText(RawNode(node), "D");
}

// Missing "Change" turns automatic change off; missing music, transition
// and loop switches leave them on.
template <typename Document>
void ReadParas(const Document& document, TWallParas& paras)
{
    const auto node = FindSection(document, "WallParas");
    const auto n = RawNode(node);
    paras.Change = XmlFlag(n, "Change");
    paras.Hour = XmlInt(n, "Hour");
    paras.Minute = XmlInt(n, "Minute");
    paras.Second = XmlInt(n, "Second");
    paras.Option = XmlText(n, "Option");
    paras.WallTypes = XmlText(n, "WallTypes");
    paras.DownloadPath = XmlText(n, "DownloadPath");
    paras.PlayMusic = XmlText(n, "PlayMusic") != "N";
    const std::string musicType = XmlText(n, "MusicType");
    paras.MusicType = musicType.empty() ? '1' : musicType[0];
    paras.MusicFile = XmlText(n, "MusicFile");
    paras.SpecialStyle = XmlText(n, "SpecialStyle") != "N";
    paras.PlayRecycle = XmlText(n, "PlayRecycle") != "N";
    paras.Interval = XmlIntDef(n, "Interval", 3);
    if (paras.Interval < 2) {
        paras.Interval = 3;
        paras.MusicType = '1';
        paras.SpecialStyle = true;
        paras.PlayRecycle = true;
    }
    paras.ServerIP = XmlText(n, "ServerIP");
    // A file an older version wrote lacks these: the pauses stay on, the
    // order stays the list's.
    paras.PauseOnBattery = XmlText(n, "PauseOnBattery") != "N";
    paras.Shuffle = XmlFlag(n, "Shuffle");
    paras.PauseOnMetered = XmlText(n, "PauseOnMetered") != "N";
    // Older files lack it: Windows' own way, fading.
    paras.Fade = XmlText(n, "Fade") != "N";
}

// Written once for both writers: the DOM's (the reference the text writer
// is held to) and the text writer the setup is saved with.
template <typename Writer>
void WriteSubjectFlags(Writer& w, const char* section, const TWallSubjects& subjects)
{
    const auto s = w.Add(w.Root(), section);
    for (const auto& subject : subjects) {
        if (!w.Ok()) return;
        const auto t = w.Add(s.Get(), "T");
        w.SetInt(t.Get(), "Id", subject->Id);
        w.SetFlag(t.Get(), "N", subject->Marked);
        w.SetInt(t.Get(), "Size", subject->Size);
        w.SetFlag(t.Get(), "S", subject->InWallList);
        w.SetFlag(t.Get(), "D", subject->Downloaded);
        for (const auto& image : subject->Images) {
            const auto i = w.Add(t.Get(), "I");
            w.SetInt(i.Get(), "No", image->No);
            w.SetFlag(i.Get(), "D", image->Downloaded);
        }
    }
}

template <typename Writer>
void WriteSetupDocument(Writer& w, const TMainSetupFiles& model)
{
    const auto categorys = w.Add(w.Root(), "Category");
    for (const auto& category : model.Categorys) {
        const auto c = w.Add(categorys.Get(), "C");
        w.SetInt(c.Get(), "Id", category->Id);
        w.SetFlag(c.Get(), "N", category->AutoDownload);
    }

    WriteSubjectFlags(w, "Subject", model.Subjects);
    WriteSubjectFlags(w, "DSubject", model.DSubjects);

    const auto papers = w.Add(w.Root(), "WallPaper");
    for (const auto& paper : model.Papers) {
        const auto p = w.Add(papers.Get(), "P");
        w.SetChar(p.Get(), "Type", paper->Type);
        w.Set(p.Get(), "Id", paper->Id);
        if (paper->Type == '0') {
            w.Set(p.Get(), "Name", paper->Name);
            w.SetChar(p.Get(), "HasSub", paper->HasSub);
        }
    }

    const TWallUser& user = model.User;
    const auto u = w.Add(w.Root(), "WallUser");
    w.SetFlag(u.Get(), "A", user.FlagA);
    w.Set(u.Get(), "B", user.FlagA ? EncodeName(user.TextB) : std::string());
    w.SetFlag(u.Get(), "C", user.FlagC);
    w.Set(u.Get(), "D", user.FlagC ? user.TextD : std::string());

    const TWallParas& paras = model.Paras;
    const auto p = w.Add(w.Root(), "WallParas");
    w.SetFlag(p.Get(), "Change", paras.Change);
    w.SetInt(p.Get(), "Hour", paras.Hour);
    w.SetInt(p.Get(), "Minute", paras.Minute);
    w.SetInt(p.Get(), "Second", paras.Second);
    w.Set(p.Get(), "Option", paras.Option);
    w.Set(p.Get(), "WallTypes", paras.WallTypes);
    w.Set(p.Get(), "DownloadPath", paras.DownloadPath);
    w.SetFlag(p.Get(), "PlayMusic", paras.PlayMusic);
    w.SetChar(p.Get(), "MusicType", paras.MusicType);
    w.Set(p.Get(), "MusicFile", paras.MusicFile);
    w.SetFlag(p.Get(), "SpecialStyle", paras.SpecialStyle);
    w.SetFlag(p.Get(), "PlayRecycle", paras.PlayRecycle);
    w.SetInt(p.Get(), "Interval", paras.Interval);
    w.Set(p.Get(), "ServerIP", paras.ServerIP);
    w.SetFlag(p.Get(), "PauseOnBattery", paras.PauseOnBattery);
    w.SetFlag(p.Get(), "Shuffle", paras.Shuffle);
    w.SetFlag(p.Get(), "PauseOnMetered", paras.PauseOnMetered);
    w.SetFlag(p.Get(), "Fade", paras.Fade);
}

} // namespace

bool TDownLoadFiles::LoadAll()
{
    // Each reader leaves its defaults when its document is missing or
    // unreadable; the setup comes last because it only sets flags on
    // records the lists already hold.
    ReadOldFileTotal(ReceiveFile(FileTotalOldName));
    ReadFileTotal(ReceiveFile(FileTotalName));
    ReadCategories(ReceiveFile(CategoryName));
    ReadFileList(ReceiveFile(FileListName));
    ReadLastVersions(ReceiveFile(LastVerName));
    CheckProgramFiles();
    ReadDownloadList(ReceiveFile(DownloadFileName));
    ReadSetup(ReceiveFile(SetupFileName));
    if (!Model.Paras.DownloadPath.empty()) DownloadDir = Model.Paras.DownloadPath;
    else Model.Paras.DownloadPath = DownloadDir;
    Model.DownloadDir = DownloadDir;
    return true;
}

bool TDownLoadFiles::ReadSetup(const std::string& path)
{
    for (const auto& category : Model.Categorys) category->AutoDownload = false;
    for (const auto& subject : Model.Subjects) {
        subject->Marked = false;
        subject->InWallList = false;
    }
    SetParasDefaults(Model.Paras);
    Model.Papers.Clear();

    // Section by section: a broken one keeps what it set, and the next one
    // is still read.
    const auto read = [this](const auto& document) {
        ReadCategoryFlags(document, Model.Categorys);
        ReadSubjectFlags(document, "Subject", Model.Subjects);
        ReadSubjectFlags(document, "DSubject", Model.DSubjects);
        ReadPapers(document, Model);
        ReadUser(document, Model.User);
        ReadParas(document, Model.Paras);
    };
    return NoThrow([&] {
        if (!PathIsFile(path)) return false;
        TXmlTree tree;
        bool broken = false;
        if (LoadTree(path, tree, broken)) {
            read(tree);
            return true;
        }
        if (broken || !LoadDocument(path)) return false;
        read(Document());
        return true;
    });
}

bool TDownLoadFiles::WriteSetup(const std::string& path)
{
    return NoThrow([&] {
        // Written as text, not through a DOM: for a large catalog the DOM
        // of the setup (105,000 elements for 5,000 subjects) took more
        // memory than the model itself.
        std::string text;
        if (!SetupDocumentText(Model, text)) return false;
        return SaveText(text, path);
    });
}

bool SetupDocumentText(const TMainSetupFiles& model, std::string& text)
{
    TXmlTextWriter writer("Root");
    WriteSetupDocument(writer, model);
    return writer.Finish(text);
}

bool BuildSetupDocument(IXMLDOMDocument* document, const TMainSetupFiles& model)
{
    TXmlWriter writer(document, "Root");
    WriteSetupDocument(writer, model);
    return writer.Ok();
}

bool TDownLoadFiles::SaveSetup() { return WriteSetup(ReceiveFile(SetupFileName)); }

bool TDownLoadFiles::ReadDownloadList(const std::string& path)
{
    Model.DSubjects.Clear();
    return NoThrow([&] {
        if (!PathIsFile(path) || !LoadDocument(path)) return false;
        TXmlNodes children;
        if (!SectionChildren(Document(), "Subject", children)) return true;
        // The screen once for the whole list, as for the subject list.
        const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
        const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
        for (const ComPtr<IXMLDOMNode>& child : children) {
            std::unique_ptr<TWallSubject> subject;
            if (!ReadSubjectElement(child.Get(), true, subject)) break;
            // The stored flags and size follow with the setup.
            subject->Marked = true;
            subject->Downloaded = false;
            subject->InWallList = false;
            subject->Size = BestSize(subject->SizeList, screenWidth, screenHeight);
            Model.DSubjects.Add(std::move(subject));
        }
        return true;
    });
}

bool TDownLoadFiles::WriteDownloadList(const std::string& path)
{
    return NoThrow([&] {
        // A new document for each write: nodes removed from a document
        // stay in memory as long as it lives (so MSXML under Wine keeps
        // every tree written before), and a large setup is written often.
        ReleaseDocument();
        TXmlWriter writer(Document(), "Root");
        const ComPtr<IXMLDOMElement> section = writer.Add(writer.Root(), "Subject");
        for (const auto& subject : Model.DSubjects) {
            if (!writer.Ok()) break;
            WriteSubjectElement(writer, section.Get(), *subject, "D");
        }
        return writer.Ok() && SaveDocument(path);
    });
}

bool TDownLoadFiles::SaveDownloadList() { return WriteDownloadList(ReceiveFile(DownloadFileName)); }

namespace {

// The names GetTempFileName gives in the data folder to a document's packed
// container ("A00", "xmz") and to a copy of fileindex.ini ("ini"): the
// three letters, four hexadecimal digits, ".tmp".
bool IsOwnTempName(const std::wstring& name)
{
    if (name.size() != 11 || ::lstrcmpiW(name.c_str() + 7, L".tmp") != 0) return false;
    const std::wstring prefix = name.substr(0, 3);
    if (::lstrcmpiW(prefix.c_str(), L"A00") != 0 && ::lstrcmpiW(prefix.c_str(), L"xmz") != 0 &&
        ::lstrcmpiW(prefix.c_str(), L"ini") != 0)
        return false;
    for (size_t i = 3; i < 7; ++i)
        if (!iswxdigit(name[i])) return false;
    return true;
}

bool EndsWithNoCase(const std::wstring& name, const wchar_t* tail, size_t& cut)
{
    const size_t n = static_cast<size_t>(::lstrlenW(tail));
    if (name.size() <= n || ::lstrcmpiW(name.c_str() + name.size() - n, tail) != 0) return false;
    cut = name.size() - n;
    return true;
}

bool AllDigits(const std::wstring& text, bool hex)
{
    for (wchar_t c : text)
        if (!(hex ? std::iswxdigit(c) : std::iswdigit(c))) return false;
    return !text.empty();
}

// The names of this program's temporary files in the picture store: a
// picture being written ("<name>.<thread>.part"), a placeholder picture
// being written ("tsl" and up to four hexadecimal digits, ".tmp"), a file
// being copied by a move of the store ("<name>.copying").
bool IsStoreLeftoverName(const std::wstring& name)
{
    size_t cut = 0;
    if (EndsWithNoCase(name, L".copying", cut)) return true;
    if (EndsWithNoCase(name, L".part", cut)) {
        const size_t dot = name.rfind(L'.', cut - 1);
        return dot != std::wstring::npos && dot > 0 && AllDigits(name.substr(dot + 1, cut - dot - 1), false);
    }
    if (EndsWithNoCase(name, L".tmp", cut) && cut > 3 && cut <= 7 &&
        ::CompareStringOrdinal(name.c_str(), 3, L"tsl", 3, TRUE) == CSTR_EQUAL)
        return AllDigits(name.substr(3, cut - 3), true);
    return false;
}

} // namespace

void TDownLoadFiles::RemoveStoreLeftovers()
{
    // The pictures the catalog still names, by path: the kept pieces of
    // their downloads stay for the next attempt. Made when the first piece
    // is met, which is seldom.
    std::unordered_set<std::wstring> targets;
    bool targetsMade = false;
    const auto stillWanted = [&](const std::string& target) {
        if (!targetsMade) {
            targetsMade = true;
            for (const auto& subject : Model.Subjects) {
                targets.insert(PathKey(SubjectFileNew(*subject)));
                for (const auto& image : subject->Images) targets.insert(PathKey(ImageFileNew(*image)));
            }
            for (const auto& subject : Model.DSubjects) {
                targets.insert(PathKey(SubjectFileDownload(*subject)));
                for (const auto& image : subject->Images) targets.insert(PathKey(ImageFileDownload(*image)));
            }
        }
        return targets.count(PathKey(target)) != 0;
    };
    const long long now = UnixNow();

    // Only the store's own folders: the download folder may hold the
    // user's files beside them.
    for (const char* folder : {NewFolder, DownloadFolder}) {
        TextList files;
        ListFiles(DownloadDir + folder, files, true);
        for (const std::string& file : files) {
            if (AppClosing) return;
            const std::wstring path = GbkToWide(file);
            std::string target;
            if (IsStoreLeftoverName(path.substr(path.find_last_of(L'\\') + 1)) ||
                (PartialTargetOf(file, target) && !(stillWanted(target) && PartialWorthKeeping(target, now))))
                ::DeleteFileW(path.c_str());
        }
    }
}

// Only this program makes such files in its data folder, and only one copy
// of it runs; a save in progress cannot be met here, at the start.
void TDownLoadFiles::RemoveLeftoverTemps()
{
    TextList files;
    ListFiles(ReceiveDir, files, false);
    for (const std::string& file : files) {
        const std::wstring path = GbkToWide(file);
        if (IsOwnTempName(path.substr(path.find_last_of(L'\\') + 1))) ::DeleteFileW(path.c_str());
    }
}

void TDownLoadFiles::FixDownloadFolders()
{
    NoThrow([&] {
        bool changed = false;
        const std::string& D = ReceiveDir;

        // An older version stored the folder without its separator, and
        // the pictures went next to it into "<folder>subject" and
        // "<folder>wallpaper".
        if (!GbkEndsWithSeparator(DownloadDir)) {
            const std::string old = DownloadDir;
            DownloadDir += '\\';
            for (const char* name : {"subject", "wallpaper"}) {
                if (PathIsFolder(old + name) && !PathIsFolder(DownloadDir + name))
                    MoveFolder(old + name, DownloadDir + name);
            }
            changed = true;
        }
        const std::string R = DownloadDir;

        // The oldest layout kept the latest subjects' pictures in the data
        // folder and the downloaded ones straight in the download folder.
        if (!PathIsFolder(R + "new\\subject") && PathIsFile(D + FileTotalName) && PathIsFolder(D + "subject")) {
            MoveFolder(D + "subject", R + "new\\subject");
            MoveFolder(D + "wallpaper", R + "new\\wallpaper");
            MoveFolder(R + "subject", R + "download\\subject");
            MoveFolder(R + "wallpaper", R + "download\\wallpaper");
        }

        // A folder chosen in the settings takes effect now. Only the
        // picture store moves, not the folder it lies in: that folder may
        // be a drive or hold the user's own files. Both stores are copied
        // before either is removed, and the program switches folders only
        // when everything arrived: a move that fails (a full disk, a folder
        // that cannot be written) leaves the pictures where they are, in
        // use, and stays pending for the next start.
        const std::string newDir = ReadDownloadDir();
        if (!newDir.empty()) {
            bool copied = true;
            for (const char* name : {NewFolder, DownloadFolder}) {
                if (PathIsFolder(R + name) && !CopyFolder(R + name, newDir + name)) copied = false;
            }
            if (copied) {
                for (const char* name : {NewFolder, DownloadFolder}) {
                    if (PathIsFolder(R + name)) RemoveFolder(R + name);
                }
                ::RemoveDirectoryW(GbkToWide(R).c_str());   // only when nothing else is left there
                WriteDownloadDir("");
                Model.Paras.DownloadPath = newDir;
                DownloadDir = newDir;
                changed = true;
            } else {
                Trace("FixDownloadFolders: the move to " + newDir + " failed; it stays pending");
            }
        }

        // The windows learn the folder with the model they are handed.
        Model.DownloadDir = DownloadDir;
        if (changed) SaveSetup();
        return true;
    });
}
