// "--name value" options of the tool's subcommands, mixed freely with the
// positional arguments. Wrong usage is reported here, as one line.
#pragma once

#include "tools/ToolCommands.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class TToolOptions {
public:
    std::vector<std::string> Positional;

    // Splits args into positional arguments (exactly positional of them)
    // and options: each of single may be given once, each of repeated any
    // number of times; every option takes one value. False after printing
    // what is wrong.
    bool Parse(const ToolArgs& args, size_t positional, std::initializer_list<const char*> single,
               std::initializer_list<const char*> repeated)
    {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
                Positional.push_back(arg);
                continue;
            }
            bool once = false, known = false;
            for (const char* name : single)
                if (arg == name) known = once = true;
            for (const char* name : repeated)
                if (arg == name) known = true;
            if (!known) {
                ToolError("unknown option " + arg);
                return false;
            }
            if (i + 1 >= args.size()) {
                ToolError("option " + arg + " needs a value");
                return false;
            }
            if (once && Has(arg)) {
                ToolError("option " + arg + " given twice");
                return false;
            }
            values_.emplace_back(arg, args[++i]);
        }
        if (Positional.size() != positional) {
            ToolError("expected " + std::to_string(positional) + " argument" + (positional == 1 ? "" : "s") +
                      " besides the options, got " + std::to_string(Positional.size()));
            return false;
        }
        return true;
    }

    bool Has(const std::string& name) const
    {
        for (const auto& [key, value] : values_)
            if (key == name) return true;
        return false;
    }

    // The value of an option given once; fallback when it is absent.
    std::string Value(const std::string& name, const std::string& fallback = {}) const
    {
        for (const auto& [key, value] : values_)
            if (key == name) return value;
        return fallback;
    }

    // Every value of a repeated option, in command-line order.
    std::vector<std::string> All(const std::string& name) const
    {
        std::vector<std::string> all;
        for (const auto& [key, value] : values_)
            if (key == name) all.push_back(value);
        return all;
    }

    // A decimal option within [low, high]; value keeps its default when the
    // option is absent. False after printing what is wrong.
    bool Number(const std::string& name, int low, int high, int& value) const
    {
        if (!Has(name)) return true;
        const std::string text = Value(name);
        int number = 0;
        bool ok = !text.empty() && text.size() <= 9;
        for (const char c : text) {
            if (c < '0' || c > '9') ok = false;
            else number = number * 10 + (c - '0');
        }
        if (!ok || number < low || number > high) {
            ToolError("option " + name + " takes a number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not \"" + text + "\"");
            return false;
        }
        value = number;
        return true;
    }

private:
    std::vector<std::pair<std::string, std::string>> values_;
};
