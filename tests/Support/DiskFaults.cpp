#include "Support/DiskFaults.h"

#include "Platform/Error.h"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace velmora::test {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

int errorCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.code();
    }
    return 0;
}

std::map<std::string, std::string> snapshotTree(const std::filesystem::path& root)
{
    std::map<std::string, std::string> items;
    auto record = [&](const std::filesystem::path& path, const std::string& key) {
        if (std::filesystem::is_symlink(path)) {
            items[key] = "<link>" + std::filesystem::read_symlink(path).string();
        } else if (std::filesystem::is_directory(path)) {
            items[key] = "<folder>";
        } else if (!std::filesystem::is_regular_file(path)) {
            items[key] = "<special>"; // a pipe or device: opening it could block or have effects
        } else {
            items[key] = readFile(path);
        }
    };
    record(root, ".");
    if (std::filesystem::is_directory(root) && !std::filesystem::is_symlink(root))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            record(entry.path(), std::filesystem::relative(entry.path(), root).string());
    return items;
}

std::vector<std::string> hiddenEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.front() == '.')
            names.push_back(name);
    }
    return names;
}

ScopedWriteFailure::ScopedWriteFailure(std::string step, int occurrence)
{
    FileSystem::testing::setWriteHook(
        [calls = calls_, step = std::move(step), occurrence](std::string_view current, const std::filesystem::path& path) {
            if (current != step)
                return;
            if (++*calls == occurrence)
                throw Error::fromErrno(ENOSPC, path);
        });
}

ScopedWriteFailure::~ScopedWriteFailure()
{
    FileSystem::testing::setWriteHook({});
}

} // namespace velmora::test
