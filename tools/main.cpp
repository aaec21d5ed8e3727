// tessaly-tool: console tool on the core library for the people who publish
// catalogs, and for tests. One subcommand per call.
#include "tools/ToolCommands.h"

#include "core/TextCodec.h"

#include <algorithm>
#include <exception>

namespace {

// Every group of subcommands; a new group adds its table here.
const std::span<const TToolCommand> Groups[] = {
    ContainerCommands(),
    SampleCommands(),
    PublishCommands(),
    FetchCommands(),
};

const TToolCommand* FindCommand(const std::string& name)
{
    for (const auto& group : Groups)
        for (const TToolCommand& command : group)
            if (name == command.name) return &command;
    return nullptr;
}

std::string UsageText()
{
    std::string text = "Usage: tessaly-tool COMMAND [ARGUMENTS]\n\nCommands:\n";
    size_t width = 4;   // "help"
    for (const auto& group : Groups)
        for (const TToolCommand& command : group)
            width = std::max(width, std::string(command.name).size() + 1 + std::string(command.arguments).size());
    auto line = [&](const std::string& left, const std::string& right) {
        text += "  " + left + std::string(width - left.size() + 2, ' ') + right + "\n";
    };
    for (const auto& group : Groups)
        for (const TToolCommand& command : group)
            line(std::string(command.name) + " " + command.arguments, command.description);
    line("help", "show this text");
    text += "\nPaths and texts are taken in the GBK code page (936).\n"
            "Exit status: 0 done, 1 failed, 2 wrong arguments.";
    return text;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        ToolArgs args;
        for (int i = 1; i < argc; ++i) {
            const std::wstring wide = argv[i];
            std::string text = WideToGbk(wide);
            // A character GBK cannot hold would turn into "?" and name
            // another file, or none.
            if (GbkToWide(text) != wide) {
                ToolError("argument " + std::to_string(i) + " has characters outside the GBK code page");
                return ExitWrongUsage;
            }
            args.push_back(std::move(text));
        }
        if (args.empty()) {
            ToolPrintError(UsageText());
            return ExitWrongUsage;
        }
        const std::string& name = args.front();
        if (name == "help" || name == "--help" || name == "-h" || name == "/?") {
            ToolPrintLine(UsageText());
            return ExitDone;
        }
        const TToolCommand* command = FindCommand(name);
        if (!command) {
            ToolError("unknown command \"" + name + "\" (see \"tessaly-tool help\")");
            return ExitWrongUsage;
        }
        args.erase(args.begin());
        if (args.size() < command->minArgs || args.size() > command->maxArgs) {
            ToolError(std::string("usage: tessaly-tool ") + command->name + " " + command->arguments);
            return ExitWrongUsage;
        }
        return command->run(args);
    } catch (const std::exception& e) {
        ToolError(std::string("failed: ") + e.what());
        return ExitFailed;
    }
}
