// The "fileindex.ini" accessors.
#include "tests/catalog/CatalogTest.h"

#include "catalog/FileIndex.h"

namespace {

using FileIndex = CatalogTest;

TEST_F(FileIndex, MissingKeysReadAsTheirDefaults)
{
    EXPECT_EQ(ReadFileIndex(), -1);
    EXPECT_EQ(ReadDownloadDir(), "");
    EXPECT_EQ(ReadBarPosition().X, -1);
    EXPECT_EQ(ReadBarPosition().Y, -1);
    EXPECT_FALSE(FileExists(Data(FileIndexName)));   // reading creates nothing
}

TEST_F(FileIndex, ValuesSurviveAWriteAndARead)
{
    for (const int index : {0, 7, -1, 2147483647, -2147483647 - 1}) {
        WriteFileIndex(index);
        EXPECT_EQ(ReadFileIndex(), index);
    }
    const std::pair<int, int> positions[] = {{10, 20}, {-1280, -5}, {0, 0}, {-1, 300}};
    for (const auto& [x, y] : positions) {
        WriteBarPosition(x, y);
        EXPECT_EQ(ReadBarPosition().X, x);
        EXPECT_EQ(ReadBarPosition().Y, y);
    }
    for (const std::string& folder : {std::string("D:\\壁纸\\镕\\"), std::string("E:\\a b\\"), std::string()}) {
        WriteDownloadDir(folder);
        EXPECT_EQ(ReadDownloadDir(), folder);
    }
    EXPECT_EQ(ReadFileIndex(), -2147483647 - 1);   // the other keys stay
    // Kept in UTF-16, so a Chinese folder survives under any system code page.
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(Data(FileIndexName), bytes));
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
}

TEST_F(FileIndex, TheFileIsReadAnewOnEveryCall)
{
    WriteFileIndex(3);
    // Another writer (the other thread, another program) changes the file.
    const std::wstring text = L"\xFEFF[WallParas]\r\nFileIndex=12\r\nX=x1\r\nDownloadDir=F:\\新\\\r\n";
    const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    ASSERT_TRUE(WriteWholeFile(Data(FileIndexName), bytes));
    EXPECT_EQ(ReadFileIndex(), 12);
    EXPECT_EQ(ReadBarPosition().X, -1);   // not a number
    EXPECT_EQ(ReadDownloadDir(), "F:\\新\\");
}

TEST_F(FileIndex, AnOlderPlainTextFileIsRead)
{
    ASSERT_TRUE(WriteWholeFile(Data(FileIndexName), "[WallParas]\r\nFileIndex=5\r\nY=-9\r\n"));
    EXPECT_EQ(ReadFileIndex(), 5);
    EXPECT_EQ(ReadBarPosition().Y, -9);
    WriteFileIndex(6);
    EXPECT_EQ(ReadFileIndex(), 6);
    EXPECT_EQ(ReadBarPosition().Y, -9);
}

// A rotation step's values go in together; a step without a shuffled order
// leaves the stored one alone.
TEST_F(FileIndex, ARotationStepWritesEveryMonitorAndTheShuffledOrder)
{
    WriteBarPosition(5, 6);
    const TShuffleRecord shuffle{"3:0badf00d", "2,0,1", "", "1"};
    WriteRotationStep(4, {7, 9}, &shuffle);
    EXPECT_EQ(ReadFileIndex(), 4);
    EXPECT_EQ(ReadMonitorFileIndex(2), 7);
    EXPECT_EQ(ReadMonitorFileIndex(3), 9);
    EXPECT_EQ(ReadMonitorFileIndex(4), -1);
    EXPECT_EQ(ReadShuffleRecord().Round, "2,0,1");

    WriteRotationStep(5, {}, nullptr);
    EXPECT_EQ(ReadFileIndex(), 5);
    EXPECT_EQ(ReadMonitorFileIndex(2), 7) << "a monitor that is gone keeps its place for its return";
    EXPECT_EQ(ReadShuffleRecord().List, "3:0badf00d");
    EXPECT_EQ(ReadShuffleRecord().Position, "1");
    EXPECT_EQ(ReadBarPosition().Y, 6);
}

} // namespace
