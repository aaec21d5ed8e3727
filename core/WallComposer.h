// One picture for the whole virtual screen, for desktops that take a
// single wallpaper: each monitor's rectangle is filled with its own picture
// the way the desktop style would fill that monitor alone. The result is
// meant to be set tiled: Windows starts the tiles at the primary monitor's
// origin, so the picture is rolled to put virtual-screen point (0,0) at its
// top-left corner, and a monitor left of or above the primary still gets
// its part.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// While a composed picture spans the monitors the desktop's key holds the
// tiled pair it needs, and the user's own "TileWallpaper" /
// "WallpaperStyle" pair waits under this key of HKEY_CURRENT_USER.
inline constexpr wchar_t SpanStyleKey[] = L"Software\\Tessaly\\Span";

// The desktop styles the program offers.
enum class TDesktopStyle { Centre, Stretch, Tile, Fit, Fill };

// The style a "TileWallpaper" / "WallpaperStyle" pair of the desktop's
// registry key stands for; a missing value counts as "0". Span ("22") and
// pairs no one knows fill the monitor like stretch.
TDesktopStyle DesktopStyleFromPair(const std::string& tile, const std::string& style);

// One monitor's share: its rectangle in virtual-screen pixels and the
// picture for it (a path; a picture that cannot be read leaves the
// rectangle in the background colour).
struct TComposePart {
    RECT Rect{};
    std::wstring Picture;
};

// Where the monitor's picture goes inside its rectangle (virtual-screen
// pixels) for a picture of that size; Tile answers its first tile.
RECT PlacePicture(const RECT& monitor, int pictureWidth, int pictureHeight, TDesktopStyle style);

// Writes the composed picture as a BMP to target (through a file beside
// it, so the desktop never meets half of one). False, and target as it
// was, when GDI+ fails, no part gives a picture or the file cannot be
// written.
bool ComposeWallpaper(const std::vector<TComposePart>& parts, TDesktopStyle style, COLORREF background,
                      const std::wstring& target);
