// The subcommands of tessaly-tool and the console output they share.
// A group of subcommands lives in one file and hands its table to main.cpp.
#pragma once

#include <span>
#include <string>
#include <vector>

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;      // the operation did not succeed
constexpr int ExitWrongUsage = 2;  // unknown command or wrong argument count

using ToolArgs = std::vector<std::string>;   // GBK, without the command name

struct TToolCommand {
    const char* name;
    const char* arguments;     // as shown in the usage text: "FILE CONTAINER"
    const char* description;
    size_t minArgs;
    size_t maxArgs;
    int (*run)(const ToolArgs& args);
};

// pack, unpack, digest, encode, decode
std::span<const TToolCommand> ContainerCommands();
// sample
std::span<const TToolCommand> SampleCommands();
// publish, guide
std::span<const TToolCommand> PublishCommands();
// fetch
std::span<const TToolCommand> FetchCommands();

// One line to standard output; a console gets it in UTF-16, anything else
// the GBK bytes.
void ToolPrintLine(const std::string& text);
// Bytes to standard output exactly as given (binary mode, no newline).
void ToolWriteRaw(const std::string& bytes);
// "tessaly-tool: " and the message, one line to standard error.
void ToolError(const std::string& message);
// Text as given, and a newline, to standard error.
void ToolPrintError(const std::string& text);
