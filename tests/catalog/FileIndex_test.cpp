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

// The text of numbers from..to-1 joined by commas.
std::string Numbers(int from, int to)
{
    std::string text;
    for (int n = from; n < to; ++n) {
        if (n > from) text += ',';
        text += std::to_string(n);
    }
    return text;
}

long long FileSize(const std::string& path)
{
    std::string bytes;
    return ReadWholeFile(path, bytes) ? static_cast<long long>(bytes.size()) : -1;
}

// An order of a large list, written by this version or found where an
// older one kept it, reads back whole, and the small values stay writable
// beside it.
TEST_F(FileIndex, ATwoMegabyteOrderReadsBackWholeAndTheSmallValuesStayWritable)
{
    const TShuffleRecord big{"300000:12345678", Numbers(0, 300000), Numbers(300000, 330000), "7,2"};
    ASSERT_GT(big.Round.size() + big.Previous.size(), 2000000u);
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "kept by an older version" : "written");
        ::DeleteFileW(GbkToWide(Data(FileIndexName)).c_str());
        if (older) {
            std::wstring text = L"\xFEFF[WallParas]\r\nFileIndex=3\r\n";
            const std::pair<const wchar_t*, const std::string*> keys[] = {{L"ShuffleList=", &big.List},
                                                                          {L"ShuffleRound=", &big.Round},
                                                                          {L"ShufflePrevious=", &big.Previous},
                                                                          {L"ShufflePosition=", &big.Position}};
            for (const auto& [key, value] : keys) {
                text += key;
                text += GbkToWide(*value);
                text += L"\r\n";
            }
            ASSERT_TRUE(WriteWholeFile(Data(FileIndexName),
                                       std::string(reinterpret_cast<const char*>(text.data()),
                                                   text.size() * sizeof(wchar_t))));
        } else {
            WriteFileIndex(3);
            WriteShuffleRecord(big);
        }
        const TShuffleRecord read = ReadShuffleRecord();
        EXPECT_EQ(read.List, big.List);
        EXPECT_TRUE(read.Round == big.Round) << read.Round.size() << " characters of " << big.Round.size();
        EXPECT_TRUE(read.Previous == big.Previous);
        EXPECT_EQ(read.Position, big.Position);

        WriteBarPosition(40, 50);
        WriteDownloadDir("D:\\壁纸\\");
        EXPECT_EQ(ReadBarPosition().X, 40);
        EXPECT_EQ(ReadDownloadDir(), "D:\\壁纸\\");
        EXPECT_EQ(ReadFileIndex(), 3);
        const TShuffleRecord next{big.List, big.Round, big.Previous, "8,0"};
        WriteRotationStep(9, {4}, &next);
        EXPECT_EQ(ReadFileIndex(), 9);
        EXPECT_EQ(ReadMonitorFileIndex(2), 4);
        EXPECT_EQ(ReadShuffleRecord().Position, "8,0");
        EXPECT_EQ(ReadBarPosition().Y, 50);
        EXPECT_LT(FileSize(Data(FileIndexName)), 4096) << "the order is not kept among the small values";
    }
}

// The order's two files take turns: one written but not yet named by
// "fileindex.ini" (a crash in between) leaves the one in force, and a
// damaged one in force reads as no order.
TEST_F(FileIndex, AnOrderNotYetNamedLeavesTheOneInForce)
{
    const TShuffleRecord first{"3:0badf00d", "2,0,1", "", "1,0"};
    WriteRotationStep(2, {}, &first);
    const TShuffleRecord second{"3:0badf00d", "2,1,0", "2,0,1", "1,0"};
    WriteRotationStep(1, {}, &second);
    ASSERT_EQ(ReadShuffleRecord().Round, "2,1,0");
    std::string files[2];
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(ReadWholeFile(Data(ShuffleOrderNames[i]), files[i])) << i;
    const int current = files[0].find("Round=2,1,0") != std::string::npos ? 0 : 1;
    const std::string inForceName = ShuffleOrderNames[current], otherName = ShuffleOrderNames[1 - current];
    const std::string inForce = files[current], other = files[1 - current];
    ASSERT_NE(other.find("Round=2,0,1"), std::string::npos);

    // The next step's order written over the other file, and no more.
    std::string next = inForce;
    next.replace(next.find("Round=2,1,0"), 11, "Round=0,1,2");
    ASSERT_TRUE(WriteWholeFile(Data(otherName), next));
    EXPECT_EQ(ReadShuffleRecord().Round, "2,1,0");
    EXPECT_EQ(ReadFileIndex(), 1);
    // The same step cut off in mid-write.
    ASSERT_TRUE(WriteWholeFile(Data(otherName), other.substr(0, other.size() / 2)));
    EXPECT_EQ(ReadShuffleRecord().Round, "2,1,0");

    for (const std::string& damaged : {inForce.substr(0, inForce.size() - 3), std::string(), inForce + "x\r\n"}) {
        ASSERT_TRUE(WriteWholeFile(Data(inForceName), damaged));
        const TShuffleRecord read = ReadShuffleRecord();
        EXPECT_EQ(read.List + read.Round + read.Previous + read.Position, "") << damaged;
    }
}

} // namespace
