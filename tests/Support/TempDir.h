#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::test {

// A fresh private folder under the system temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Points TMPDIR at `folder` (made if missing) for as long as the object lives, then back.
class ScopedTemporaryDirectory {
public:
    explicit ScopedTemporaryDirectory(const std::filesystem::path& folder);
    ~ScopedTemporaryDirectory();
    ScopedTemporaryDirectory(const ScopedTemporaryDirectory&) = delete;
    ScopedTemporaryDirectory& operator=(const ScopedTemporaryDirectory&) = delete;

private:
    std::optional<std::string> previous_;
};

} // namespace velmora::test
