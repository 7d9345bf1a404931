// Finding, reading and checking the files a show's live settings name: card artwork and stems.

#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/StillImage.h"
#include "Show/LiveArtworkChoice.h"
#include "Show/LiveCardArtwork.h"
#include "Show/LiveFailure.h"
#include "Show/LiveShowSettings.h"
#include "Show/ShowPackage.h"

#include <QImage>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const tooLargeMessage = "Choose a still image smaller than 32 MB.";
const char* const undecodableMessage = "Choose a PNG, JPEG, TIFF or HEIC still image, up to 100 megapixels.";

} // namespace

std::filesystem::path LiveCardArtwork::resolvedURL(const std::optional<std::filesystem::path>& package) const
{
    if (storage == VideoStorage::embedded) {
        // Newly chosen artwork is marked embedded but has no relativePath yet, so it ends here
        // too; storedBytes avoids that by using the imported bytes first.
        if (!package || !relativePath)
            throw LiveFailure("Import the artwork again, then save the show.");
        return ShowPackage::assetURL(*relativePath, *package);
    }
    if (auto path = Bookmark::resolvedPath(bookmark))
        return *path;
    if (!sourcePath.empty())
        return std::filesystem::path(sourcePath);
    throw LiveFailure("Relink the artwork.");
}

std::string LiveCardArtwork::read(const std::filesystem::path& url)
{
    // Held to the end of the function, so it spans the stat, the open and the reads.
    Bookmark::ScopedAccess access(url);
    struct stat info {};
    if (::stat(url.c_str(), &info) != 0)
        throw Error::fromErrno(errno, url);
    // A directory, an empty file and an oversized one share one message. The test for less than 1
    // comes before the cast to unsigned, which would turn a negative size into a huge one.
    if (!S_ISREG(info.st_mode) || info.st_size < 1 || std::uint64_t(info.st_size) > maximumBytes)
        throw LiveFailure(tooLargeMessage);
    // O_NONBLOCK keeps the open from hanging should the path have become a pipe since the stat;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Error::fromErrno(errno, url);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR)
                continue;
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw Error::fromErrno(error, url);
        }
        if (count == 0)
            break;
        bytes.append(buffer, std::size_t(count));
        // Checked after each block, so the string passes the limit by at most one buffer of 65536
        // bytes.
        if (bytes.size() > maximumBytes) { // the file grew while it was read
            ::close(fd);
            throw LiveFailure(tooLargeMessage);
        }
    }
    ::close(fd);
    // The file can have been emptied between the stat and the first read.
    if (bytes.empty())
        throw LiveFailure(tooLargeMessage);
    return bytes;
}

QImage LiveCardArtwork::decode(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > maximumBytes)
        throw LiveFailure(undecodableMessage);
    // Gives nothing for bytes it cannot turn into a picture within the limits, which is reported
    // with the same sentence as a bad size.
    std::optional<QImage> image = StillImage::decode(bytes, maximumPixels, thumbnailSide);
    if (!image)
        throw LiveFailure(undecodableMessage);
    return std::move(*image);
}

std::optional<std::string> LiveCardArtwork::storedBytes(const std::optional<std::filesystem::path>& package) const
{
    // Unsaved bytes win, since such artwork may have no file in the package to read.
    if (importedData)
        return importedData;
    try {
        // A failure to resolve the location counts the same as a failure to read: both give none.
        return read(resolvedURL(package));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Repeats the checks of read without loading the file, so a limit changed in one must be changed
// in the other.
bool LiveCardArtwork::withinReadLimits(const std::filesystem::path& file)
{
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 1 &&
           std::uint64_t(info.st_size) <= maximumBytes && ::access(file.c_str(), R_OK) == 0;
}

std::optional<std::string> leftOutCardImagesMessage(const std::vector<std::pair<std::string, std::string>>& cards)
{
    if (cards.empty())
        return std::nullopt;
    auto quoted = [](const std::string& text) { return "\u201C" + text + "\u201D"; };
    auto card = [&](const std::pair<std::string, std::string>& entry) {
        // A nameless card is called "Card", and a nameless image is left out together with its
        // brackets.
        std::string named = quoted(entry.first.empty() ? std::string("Card") : entry.first);
        if (!entry.second.empty())
            named += " (" + quoted(entry.second) + ")";
        return named;
    };
    if (cards.size() == 1)
        return "The image of the card " + card(cards.front()) +
               " could not be read, so it was left out: the card shows no image now. Choose the image again to "
               "show it.";
    std::string list;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        // The last entry is joined with "and", the earlier ones with commas: three cards read as
        // A, B and C.
        if (i > 0)
            list += i + 1 == cards.size() ? " and " : ", ";
        list += card(cards[i]);
    }
    return "The images of the cards " + list +
           " could not be read, so they were left out: these cards show no image now. Choose the images again to "
           "show them.";
}

LiveCardArtwork LiveArtworkChoice::chosen(const std::filesystem::path& file)
{
    std::string bytes = LiveCardArtwork::read(file);
    // Called only for its exception; the picture is discarded and the file's own bytes are what
    // gets embedded.
    LiveCardArtwork::decode(bytes);
    LiveCardArtwork artwork;
    artwork.name = file.filename().string();
    artwork.storage = VideoStorage::embedded;
    artwork.sourcePath = file.string();
    if (auto bookmark = Bookmark::make(file))
        artwork.bookmark = bookmark->toStdString();
    // Moved only after the decode above has used them. relativePath stays absent, so until a save
    // these bytes are what storedBytes returns.
    artwork.importedData = std::move(bytes);
    return artwork;
}

// A relativePath marks a stem kept in the package. Such a stem never falls back to its bookmark or
// path, even when no package is given; other stems try the bookmark first, then the path.
std::filesystem::path LiveStem::resolvedURL(const std::optional<std::filesystem::path>& package) const
{
    if (relativePath) {
        if (!package)
            throw Error::noSuchFile(path.empty() ? std::filesystem::path(*relativePath) : std::filesystem::path(path));
        return ShowPackage::assetURL(*relativePath, *package);
    }
    if (auto resolved = Bookmark::resolvedPath(bookmark))
        return *resolved;
    if (!path.empty())
        return std::filesystem::path(path);
    // There is no location to report, so the stem's name stands in for the path in the error.
    throw Error::noSuchFile(name.empty() ? std::filesystem::path("stem") : std::filesystem::path(name));
}
