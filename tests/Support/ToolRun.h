#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// Runs a fixed command line and returns what it printed, or nothing when it failed.
std::optional<std::string> runTool(const std::string& command);

// Whether a command-line tool (ffprobe, mediainfo) is installed.
bool haveTool(const char* name);

// Runs a program directly (no shell) with its output discarded; the seconds it took, or nothing when it failed.
std::optional<double> timedRun(const std::vector<std::string>& arguments);

// A path quoted for the shell.
std::string shellQuoted(const std::filesystem::path& path);

} // namespace velmora::test
