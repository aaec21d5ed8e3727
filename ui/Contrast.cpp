/*
 * Answers whether high contrast is on through a replaceable query kept in one function-local
 * static. By default the query reads SPI_GETHIGHCONTRAST; a test installs its own with
 * SetHighContrastQuery and gets back the previous one to restore it. ColoursMayHaveChanged tells a
 * window procedure when to ask again.
 */
#include "ui/Contrast.h"

#include <utility>

namespace ui {

namespace {

bool SystemHighContrast()
{
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof(contrast);
    if (!::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0)) return false;
    return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

THighContrastQuery& Query()
{
    static THighContrastQuery query = SystemHighContrast;
    return query;
}

} // namespace

bool HighContrast()
{
    return Query() ? Query()() : SystemHighContrast();
}

THighContrastQuery SetHighContrastQuery(THighContrastQuery query)
{
    THighContrastQuery before = std::move(Query());
    // An empty query is never stored: it becomes the system one.
    Query() = query ? std::move(query) : THighContrastQuery(SystemHighContrast);
    return before;
}

bool ColoursMayHaveChanged(UINT msg, WPARAM wParam)
{
    if (msg == WM_SYSCOLORCHANGE || msg == WM_THEMECHANGED) return true;
    // wParam 0 is a setting change that names nothing, so it counts as well.
    return msg == WM_SETTINGCHANGE && (wParam == SPI_SETHIGHCONTRAST || wParam == 0);
}

} // namespace ui
