/*
 * Runs programs for tests, through the shell or through timeProcess, and reports failure as an
 * empty optional.
 */
#include "Support/ToolRun.h"

#include "Support/ProcessRounds.h"

#include <cstdio>

namespace velmora::test {

std::optional<std::string> runTool(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // A non-zero exit status discards the output already read.
    if (::pclose(pipe) != 0)
        return std::nullopt;
    return out;
}

bool haveTool(const char* name)
{
    // With the output redirected, success is an empty string, hence has_value.
    return runTool(std::string("command -v ") + name + " >/dev/null 2>&1").has_value();
}

std::string shellQuoted(const std::filesystem::path& path)
{
    std::string q = "'";
    // A quote in the path closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : path.string())
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::optional<double> timedRun(const std::vector<std::string>& arguments)
{
    const auto time = timeProcess(arguments);
    return time ? std::optional<double>(time->seconds) : std::nullopt;
}

} // namespace velmora::test
