#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// A remembered reference to a file: its absolute path, as the exact bytes the file system knows it by
// (a name that is not UTF-8 included), and its identity (device and inode) when made. The bytes begin with a short header and the SHA-256 of the path, so the first 32 Base64
// characters of two bookmarks of one file agree.
class Bookmark {
public:
    struct Resolved {
        std::filesystem::path path;
        bool isStale = false; // the file at the path is no longer the one that was remembered
    };

    // Makes the bookmark bytes of an existing file; nothing when the file cannot be examined.
    static std::optional<QByteArray> make(const std::filesystem::path& path);
    // Reads bookmark bytes; nothing when they are not ours or the file no longer exists.
    static std::optional<Resolved> resolve(const QByteArray& bytes);
    // The path a bookmark names, without looking at the file system.
    static std::optional<std::filesystem::path> storedPath(const QByteArray& bytes);
    // The path stored bookmark bytes resolve to (a stale one included); nothing without bytes or
    // when they do not resolve.
    static std::optional<std::filesystem::path> resolvedPath(const std::optional<std::string>& bytes);

    // Access needs no grant on Linux; these keep call sites in the shape the app's file code expects.
    static bool startAccessing(const QString&) { return true; }
    static void stopAccessing(const QString&) {}

    // Holds access to a location for one scope (or as long as its owner keeps it).
    class ScopedAccess {
    public:
        explicit ScopedAccess(const std::filesystem::path& path)
            : path_(QString::fromStdString(path.string())), started_(startAccessing(path_)) {}
        ~ScopedAccess()
        {
            if (started_)
                stopAccessing(path_);
        }
        ScopedAccess(const ScopedAccess&) = delete;
        ScopedAccess& operator=(const ScopedAccess&) = delete;

    private:
        QString path_;
        bool started_;
    };
};
