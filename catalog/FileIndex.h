// The small values of "fileindex.ini" in the data folder, section
// "WallParas": the rotation position, a pending move of the download folder
// and the navigator bar's position; and the shuffled order, which grows
// with the list and is kept beside it in a file of its own, so the small
// values stay writable whatever its size. Every call opens, reads or
// writes and closes the files; nothing is cached, so both threads may call
// them.
#pragma once

#include <string>
#include <vector>

// The rotation position; -1 when missing or not a number.
int ReadFileIndex();
void WriteFileIndex(int index);
// The rotation position of monitor 2, 3, ... ("FileIndex2", ...); monitor
// 1, the primary, is FileIndex. -1 when missing or not a number. Written by
// WriteRotationStep below.
int ReadMonitorFileIndex(int monitor);

// A download folder the user chose and the program has not moved to yet;
// empty for none.
std::string ReadDownloadDir();
void WriteDownloadDir(const std::string& folder);

// The navigator bar's screen position; -1 for a missing coordinate.
struct TBarPosition {
    int X = -1;
    int Y = -1;
};
TBarPosition ReadBarPosition();
void WriteBarPosition(int x, int y);

// The shuffled order (catalog/ShuffleOrder.h) as text, with the list it
// was made for, kept in "fileorder0.txt" or "fileorder1.txt" (they take
// turns; "ShuffleStamp" of "fileindex.ini" names the one in force). An
// order that was never written, or whose file is missing or damaged, reads
// empty; one an older version kept in "fileindex.ini" itself (keys
// "ShuffleList", "ShuffleRound", "ShufflePrevious", "ShufflePosition") is
// read from there until the next write drops it.
struct TShuffleRecord {
    std::string List;
    std::string Round;
    std::string Previous;
    std::string Position;
};
TShuffleRecord ReadShuffleRecord();
void WriteShuffleRecord(const TShuffleRecord& record);

// One step of the rotation: the primary's position, those of monitors 2,
// 3, ... in order and, when given, the shuffled order. The positions and
// the name of the order's file go in one replacement of "fileindex.ini",
// after the order's file is written whole, so a crash keeps either the
// whole step or none of it.
void WriteRotationStep(int index, const std::vector<int>& monitorIndexes, const TShuffleRecord* shuffle);
