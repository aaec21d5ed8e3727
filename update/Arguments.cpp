/*
 * Turns the updater's command line into its arguments. SplitArguments cuts it into words, and
 * ReadArguments takes the last four as GBK texts and the word before them as the mode, but only
 * when that word is one of the three known words.
 */
#include "update/Arguments.h"

#include "core/TextCodec.h"

#include <initializer_list>

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

} // namespace

std::vector<std::wstring> SplitArguments(std::wstring_view commandLine)
{
    std::vector<std::wstring> args;
    size_t i = 0;
    const size_t n = commandLine.size();
    while (i < n) {
        while (i < n && IsBlank(commandLine[i])) ++i;
        if (i == n) break;
        std::wstring arg;
        bool quoted = false;
        for (; i < n && (quoted || !IsBlank(commandLine[i])); ++i) {
            if (commandLine[i] == L'"') quoted = !quoted;
            else arg += commandLine[i];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

bool ReadArguments(std::wstring_view commandLine, TUpdateArgs& args)
{
    const std::vector<std::wstring> all = SplitArguments(commandLine);
    if (all.size() < 5) return false;
    // With seven words, first is 3: words 3 to 6 are the four, and word 2 may hold the mode. The
    // check below keeps word 0, the program's own name, from ever being read as a mode.
    const size_t first = all.size() - 4;
    args.Source = WideToGbk(all[first]);
    args.Target = WideToGbk(all[first + 1]);
    args.Title = WideToGbk(all[first + 2]);
    args.Restart = WideToGbk(all[first + 3]);
    args.Mode.clear();
    if (first >= 2) {
        for (const wchar_t* mode : {ElevatedInstallMode, ElevatedRestoreMode, RecoverMode})
            if (all[first - 1] == mode) args.Mode = mode;
    }
    return true;
}
