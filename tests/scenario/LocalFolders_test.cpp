// A local folder of pictures in every format through the real program: the
// desktop gets each picture it can show (a phone photo upright), a format
// without a codec is passed over and named once in the trace, and the next
// start takes the folder from the kept index.
#include "tests/scenario/ScenarioTest.h"

#include "catalog/FileIndex.h"
#include "core/MyFunc.h"
#include "core/PictureCodec.h"
#include "shell/Desktop.h"
#include "tests/support/PictureFiles.h"

#include <algorithm>

namespace {

using LocalFolders = ScenarioTest;

long CountLines(const TracedProcess& program, const std::string& text)
{
    const std::vector<std::string> lines = program.Lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

} // namespace

TEST_F(LocalFolders, EveryFormatWithACodecReachesTheDesktopAndAPhoneStandsUpright)
{
    const std::string folder = root.Path() + (GbkFileNamesWork() ? "照片" : "photos");
    ASSERT_TRUE(EnsureFolder(folder));
    const TPicturePixels picture = CornerPicture(64, 32);
    ASSERT_TRUE(WritePicture(folder + "\\1.png", TPictureFormat::Png, picture));
    ASSERT_TRUE(WriteOrientedJpeg(folder + "\\2-phone.jpg", picture, 6));
    for (const char* name : {"3.webp", "4.webp", "5.webp"})
        ASSERT_TRUE(WriteWholeFile(folder + "\\" + name, PictureFileBytes(TPictureFormat::WebP)));
    ASSERT_TRUE(WriteWholeFile(folder + "\\6.heic", PictureFileBytes(TPictureFormat::Heic)));
    ASSERT_TRUE(WritePicture(folder + "\\7.gif", TPictureFormat::Gif, picture));
    {
        TDownLoadFiles files;
        auto paper = std::make_unique<TWallPaper>();
        paper->Type = '0';
        paper->Id = folder;
        paper->Name = "照片";
        paper->HasSub = 'N';
        files.Papers().Add(std::move(paper));
        files.Paras().DownloadPath = DownloadDir;
        ASSERT_TRUE(EnsureFolder(ReceiveDir));
        ASSERT_TRUE(files.SaveSetup());
        files.ReleaseDocument();
    }
    // The phone photo is the current picture.
    WriteFileIndex(1);

    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Eventually([] { return !DesktopWallpaper().empty(); }));
    TPicturePixels shown;
    ASSERT_TRUE(ReadWithGdiplus(DesktopWallpaper(), shown));
    EXPECT_EQ(32u, shown.Width);
    EXPECT_EQ(64u, shown.Height);
    EXPECT_EQ("top-right", RedCorner(shown)) << "the phone photo upright";

    // The next picture: Ctrl+Alt+N.
    ClearDesktopWallpaper();
    const HWND bar = FindRunningNavigator();
    ASSERT_NE(nullptr, bar);
    ::PostMessageW(bar, WM_HOTKEY, 0, MAKELPARAM(MOD_ALT | MOD_CONTROL, 'N'));
    ASSERT_TRUE(Eventually([] { return !DesktopWallpaper().empty(); }));
    ASSERT_TRUE(ReadWithGdiplus(DesktopWallpaper(), shown));
    EXPECT_EQ(64u, shown.Width);
    EXPECT_EQ("top-left", RedCorner(shown));

    // Each format without a codec named once, however many of its files.
    for (auto format : {TPictureFormat::WebP, TPictureFormat::Heic}) {
        const std::string line = std::string("no decoder for ") + PictureFormatName(format);
        EXPECT_EQ(CanDecode(format) ? 0 : 1, CountLines(*program, line)) << line;
    }
    EXPECT_EQ(1, CountLines(*program, "pictures in 1 folders, looked at in")) << "listed whole";

    // The next start takes the folder from the kept index.
    ExitProgram();
    ASSERT_FALSE(HasFatalFailure());
    StartProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(program->WaitForLine(
        [](const std::string& line) { return line.find("looked at in") != std::string::npos; }));
    EXPECT_EQ(1, CountLines(*program, "(from the kept index)"));
}
