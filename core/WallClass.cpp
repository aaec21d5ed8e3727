#include "core/WallClass.h"

#include <windows.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace {

// Index order is that of the image digests Total0 .. Total16; it is not
// sorted and must never be renumbered.
constexpr std::array<std::string_view, SizeCount> SizeTable = {
    "1024x768",  "1024x1280", "1200x1920", "1280x800",  "1280x960",  "1280x1024",
    "1366x768",  "1440x900",  "1600x1200", "1600x3200", "1680x1050", "1920x1200",
    "1920x1440", "2560x1024", "2560x1600", "2880x900",  "2880x1200",
};

// A whole decimal number; 0 for anything else, a value beyond int included.
int DecimalOrZero(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return 0;
    return value;
}

// Copies the images of source into target, pointing each copy to target.
void CopyImages(TWallSubject& target, const TWallSubject& source)
{
    target.Images.Clear();
    for (const auto& image : source.Images) {
        auto copy = std::make_unique<TWallImage>(*image);
        copy->Subject = &target;
        target.Images.Add(std::move(copy));
    }
}

// One item of a size list with its parsed dimensions.
struct SizeItem {
    std::string_view text;
    int width = 0;
    int height = 0;
    bool usable = false;   // parses and has a width: takes part in the measured steps
};

std::vector<SizeItem> SplitSizeList(std::string_view sizeList)
{
    std::vector<SizeItem> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = sizeList.find(',', start);
        SizeItem item;
        item.text = sizeList.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        item.usable = ParseSize(item.text, item.width, item.height) && item.width != 0;
        items.push_back(item);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

// Index of the usable item with the smallest cost(item) among those that
// qualify(item); the earlier item wins a tie. -1 when none qualifies.
template <typename Qualify, typename Cost>
int PickItem(const std::vector<SizeItem>& items, Qualify qualify, Cost cost)
{
    int best = -1;
    long long bestCost = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const SizeItem& item = items[i];
        if (!item.usable || !qualify(item)) continue;
        const long long c = cost(item);
        if (best < 0 || c < bestCost) {
            best = static_cast<int>(i);
            bestCost = c;
        }
    }
    return best;
}

} // namespace

TWallImage* TWallImages::FindByNo(int no) const
{
    return FindFirst([no](const TWallImage& image) { return image.No == no; });
}

TWallSubject::TWallSubject(const TWallSubject& other) : TWallSubjectFields(other)
{
    CopyImages(*this, other);
}

TWallSubject& TWallSubject::operator=(const TWallSubject& other)
{
    if (this != &other) {
        TWallSubjectFields::operator=(other);
        CopyImages(*this, other);
    }
    return *this;
}

void CopyUser(TWallUser& target, const TWallUser& source) { target = source; }

void CopyParas(TWallParas& target, const TWallParas& source) { target = source; }

int SizeIndex(std::string_view text)
{
    for (int i = 0; i < SizeCount; ++i)
        if (SizeTable[static_cast<size_t>(i)] == text) return i;
    return -1;
}

std::string SizeText(int index)
{
    if (index < 0 || index >= SizeCount) return {};
    return std::string(SizeTable[static_cast<size_t>(index)]);
}

bool ParseSize(std::string_view text, int& width, int& height)
{
    width = 0;
    height = 0;
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    width = DecimalOrZero(text.substr(0, x));
    height = DecimalOrZero(text.substr(x + 1));
    return true;
}

int BestSize(std::string_view sizeList, int screenWidth, int screenHeight)
{
    if (sizeList.empty()) return -1;
    const std::vector<SizeItem> items = SplitSizeList(sizeList);
    // Each step runs only while nothing is chosen; a step whose pick is not
    // in the table chooses nothing, and the next step gets its turn.
    auto indexOf = [&items](int pick) { return pick < 0 ? -1 : SizeIndex(items[static_cast<size_t>(pick)].text); };

    int result = -1;
    if (items.size() == 1) result = SizeIndex(items[0].text);

    if (result < 0) {
        const std::string screen = std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
        for (const SizeItem& item : items) {
            if (item.text == screen) {
                result = SizeIndex(item.text);
                break;
            }
        }
    }

    const long long sw = screenWidth;
    auto notWider = [sw](const SizeItem& item) { return item.width <= sw; };
    auto widthGap = [sw](const SizeItem& item) { return sw - item.width; };

    if (result < 0 && screenWidth > 0) {
        // Same shape, not wider.
        const double screenRatio = static_cast<double>(screenHeight) / screenWidth;
        auto sameShape = [&](const SizeItem& item) {
            const double ratio = static_cast<double>(item.height) / item.width;
            return std::abs(ratio - screenRatio) < 0.06 && notWider(item);
        };
        result = indexOf(PickItem(items, sameShape, widthGap));
    }
    if (result < 0) result = indexOf(PickItem(items, notWider, widthGap));
    if (result < 0) {
        auto any = [](const SizeItem&) { return true; };
        auto distance = [sw](const SizeItem& item) { return std::llabs(sw - item.width); };
        result = indexOf(PickItem(items, any, distance));
    }
    if (result < 0) result = SizeIndex(items[0].text);
    return result;
}

int BestSize(std::string_view sizeList)
{
    return BestSize(sizeList, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
}

std::string ShapeClass(int width, int height)
{
    // A desktop without width counts as infinitely tall.
    if (width <= 0) return ">";
    // r = height / width, compared in exact integer arithmetic in units of
    // 1/160 (every bound below is a whole number of them), so the equal
    // cases do not depend on floating-point rounding.
    const long long w = width;
    const long long r160w = 160LL * height;
    auto equals = [&](long long mark) { return r160w == mark * w; };
    auto within = [&](long long mark, long long bound) { return std::llabs(r160w - mark * w) < bound * w; };

    if (r160w >= 128 * w) return equals(128) ? "1" : within(128, 4) ? "1*" : ">";   // 0.8, 0.025
    if (r160w >= 120 * w) return equals(120) ? "2" : within(120, 4) ? "2*" : "1*";  // 0.75, 0.025
    if (r160w >= 100 * w) return equals(100) ? "3" : within(100, 10) ? "3*" : "2*"; // 0.625, 0.0625
    if (r160w >= 90 * w) return equals(90) ? "4" : within(90, 5) ? "4*" : "3*";     // 0.5625, 0.03125
    return within(90, 5) ? "4*" : "<";
}

std::string WallTypesDefault(std::string_view mode, int width, int height)
{
    std::string shape = ShapeClass(width, height);
    if (mode != "1") return shape;
    switch (shape[0]) {
    case '1':
    case '2':
        return "1";
    case '3':
    case '4':
        return "2";
    default:
        return "*";
    }
}

std::string WallTypesDefault(std::string_view mode)
{
    return WallTypesDefault(mode, ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

// ---- Image digests ------------------------------------------------------

namespace {

constexpr size_t DigestHead = 1 + sizeof(uint32_t);   // index, length

uint32_t DigestLength(const std::string& packed, size_t at)
{
    uint32_t length = 0;
    std::memcpy(&length, packed.data() + at + 1, sizeof length);
    return length;
}

} // namespace

std::string TImageDigests::operator[](size_t i) const
{
    for (size_t at = 0; at < packed_.size(); at += DigestHead + DigestLength(packed_, at)) {
        if (static_cast<unsigned char>(packed_[at]) == i)
            return packed_.substr(at + DigestHead, DigestLength(packed_, at));
    }
    return {};
}

void TImageDigests::Set(size_t i, const std::string& digest)
{
    if (i >= size()) return;
    // Entries stay in index order, so equal sets pack equally.
    std::string packed;
    bool placed = false;
    const auto add = [&packed](size_t index, std::string_view bytes) {
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        packed += static_cast<char>(index);
        packed.append(reinterpret_cast<const char*>(&length), sizeof length);
        packed += bytes;
    };
    for (size_t at = 0; at < packed_.size();) {
        const size_t index = static_cast<unsigned char>(packed_[at]);
        const uint32_t length = DigestLength(packed_, at);
        if (!placed && index >= i) {
            if (!digest.empty()) add(i, digest);
            placed = true;
        }
        if (index != i) add(index, std::string_view(packed_).substr(at + DigestHead, length));
        at += DigestHead + length;
    }
    if (!placed && !digest.empty()) add(i, digest);
    packed_ = std::move(packed);
}
