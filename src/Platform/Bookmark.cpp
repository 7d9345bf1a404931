/*
 * Packs a path and the device and inode behind it into a self-checking byte string, and later
 * reads that string back. make() writes the fields in a fixed order and parse() undoes it, so a
 * change of layout has to reach both. resolve() and storedPath() share parse() and therefore
 * refuse the same malformed bytes; resolve() alone then asks the file system what is at the path
 * now.
 */
#include "Platform/Bookmark.h"

#include <QCryptographicHash>

#include <cstring>
#include <sys/stat.h>

namespace {

constexpr char magic[4] = {'V', 'M', 'B', 'K'};
constexpr std::uint8_t formatVersion = 1;
constexpr int headerSize = 6;      // magic, version, reserved
constexpr int digestSize = 32;     // SHA-256 of the path
constexpr int maximumPathBytes = 64 * 1024;

void appendLittleEndian(QByteArray& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t readLittleEndian(const QByteArray& bytes, int offset, int size)
{
    std::uint64_t value = 0;
    // The cast to an unsigned byte comes first because char may be signed: 0xFF would otherwise
    // widen to all ones and spoil the higher bytes.
    for (int i = 0; i < size; ++i)
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[offset + i])) << (8 * i);
    return value;
}

struct Parsed {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::optional<Parsed> parse(const QByteArray& bytes)
{
    if (bytes.size() < headerSize + digestSize + 4 || std::memcmp(bytes.constData(), magic, 4) != 0
        || static_cast<std::uint8_t>(bytes[4]) != formatVersion)
        return std::nullopt;
    const int lengthOffset = headerSize + digestSize;
    const std::uint64_t pathLength = readLittleEndian(bytes, lengthOffset, 4);
    // The length is bounded before it enters the size sum, so the casts cannot overflow. The total
    // must match exactly: a 4-byte path needs 38 + 4 + 4 + 16 = 62 bytes, and one more or fewer is
    // refused.
    if (pathLength == 0 || pathLength > maximumPathBytes
        || bytes.size() != lengthOffset + 4 + static_cast<qsizetype>(pathLength) + 16)
        return std::nullopt;
    const QByteArray pathBytes = bytes.mid(lengthOffset + 4, static_cast<qsizetype>(pathLength));
    if (QCryptographicHash::hash(pathBytes, QCryptographicHash::Sha256) != bytes.mid(headerSize, digestSize))
        return std::nullopt;
    Parsed parsed;
    parsed.path = pathBytes.toStdString();
    const int identityOffset = lengthOffset + 4 + static_cast<int>(pathLength);
    parsed.device = readLittleEndian(bytes, identityOffset, 8);
    parsed.inode = readLittleEndian(bytes, identityOffset + 8, 8);
    return parsed;
}

} // namespace

std::optional<QByteArray> Bookmark::make(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    if (error)
        return std::nullopt;
    // A trailing slash leaves the last component empty: "/a/b/" becomes "/a/b" here, so both
    // spellings give the same digest. The root itself keeps its slash.
    if (absolute.filename().empty() && absolute.has_parent_path() && absolute != absolute.root_path())
        absolute = absolute.parent_path();
    const QByteArray pathBytes = QByteArray::fromStdString(absolute.string());
    struct stat info {};
    // stat follows symbolic links, so a link's own path is stored with the identity of its target.
    if (pathBytes.isEmpty() || pathBytes.size() > maximumPathBytes || ::stat(pathBytes.constData(), &info) != 0)
        return std::nullopt;
    QByteArray bytes(magic, 4);
    bytes.append(static_cast<char>(formatVersion));
    bytes.append('\0');
    bytes.append(QCryptographicHash::hash(pathBytes, QCryptographicHash::Sha256));
    appendLittleEndian(bytes, static_cast<std::uint64_t>(pathBytes.size()), 4);
    bytes.append(pathBytes);
    appendLittleEndian(bytes, static_cast<std::uint64_t>(info.st_dev), 8);
    appendLittleEndian(bytes, static_cast<std::uint64_t>(info.st_ino), 8);
    return bytes;
}

std::optional<std::filesystem::path> Bookmark::resolvedPath(const std::optional<std::string>& bytes)
{
    if (!bytes)
        return std::nullopt;
    const auto resolved = resolve(QByteArray::fromStdString(*bytes));
    if (!resolved)
        return std::nullopt;
    return resolved->path;
}

std::optional<Bookmark::Resolved> Bookmark::resolve(const QByteArray& bytes)
{
    const auto parsed = parse(bytes);
    if (!parsed)
        return std::nullopt;
    struct stat info {};
    if (::stat(parsed->path.c_str(), &info) != 0)
        return std::nullopt;
    // Renaming another file over the path brings a new inode, so the bookmark turns stale but
    // still yields the path.
    const bool same = static_cast<std::uint64_t>(info.st_dev) == parsed->device
        && static_cast<std::uint64_t>(info.st_ino) == parsed->inode;
    return Resolved{parsed->path, !same};
}

std::optional<std::filesystem::path> Bookmark::storedPath(const QByteArray& bytes)
{
    const auto parsed = parse(bytes);
    if (!parsed)
        return std::nullopt;
    return parsed->path;
}
