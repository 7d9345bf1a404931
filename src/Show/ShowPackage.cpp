#include "Show/ShowPackage.h"

#include "CueModel/MIDIParser.h"
#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FFmpegHandles.h"
#include "Platform/FileSystem.h"
#include "Project/VelmoraProject.h"
#include "Show/LiveCardArtwork.h"


#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ShowPackage {
namespace {

constexpr std::size_t maximumMIDIBytes = 64 * 1024 * 1024;

[[noreturn]] void throwCorrupt(const Path& path) { throw Error::corruptFile(path); }

// A regular file (links followed) this user can read.
bool readableFile(const Path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

bool entryExists(const Path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

Path partialSibling(const Path& target) { return target.parent_path() / (Uuid::random().toString() + ".partial"); }

// A partial copy inside one of the package's folders: "<UUID>.partial".
bool isPartialName(const Path& relative)
{
    const std::string name = relative.filename().string();
    return relative.has_parent_path() && name.size() == 36 + 8 && name.ends_with(".partial")
        && Uuid::fromString(name.substr(0, 36)).has_value();
}

// Runs `make` on a fresh partial name next to `target`, trying another name while one is taken.
template <class Make>
Path makePartial(const Path& target, Make make)
{
    for (int attempt = 0;; ++attempt) {
        const Path partial = partialSibling(target);
        try {
            make(partial);
            return partial;
        } catch (const Error& error) {
            if (error.domain() != Error::Domain::posix || error.code() != EEXIST || attempt == 20)
                throw;
        }
    }
}

void removeQuietly(const Path& path) { ::unlink(path.c_str()); }

// Only what opens as the media it claims to be is copied into a package: a show file may name any
// path, and a save must never carry an unrelated private file into a package the user shares.
void requireMedia(const Path& source, bool film)
{
    if (!readableFile(source))
        throw Error::noSuchFile(source);
    if (!opensAsMedia(source, film))
        throw Error(Error::Domain::file, Error::FileCode::readCorruptFile,
                    "The " + std::string(film ? "film " : "audio file ") + Error::quotedName(source)
                        + " could not be copied into the show because it is not "
                        + (film ? "a film. Relink the act's film" : "an audio file. Relink the stem")
                        + ", then save the show again.");
}

// Copies a file to a new partial file next to `target`, then moves it there; never replaces anything.
// `writing` follows the file being written.
void copyIntoPlace(const Path& source, const Path& target, Path& writing)
{
    writing = target;
    std::filesystem::create_directories(target.parent_path());
    const FileSystem::FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const int fd = input.get();
    if (fd < 0)
        throw Error::fromErrno(errno, source);
    std::unique_ptr<FileSystem::NewFile> created;
    const Path partial = makePartial(target, [&](const Path& name) {
        writing = name;
        created = std::make_unique<FileSystem::NewFile>(name);
    });
    try {
        {
            FileSystem::NewFile& file = *created;
            std::string buffer(1 << 20, '\0');
            while (const std::size_t count = FileSystem::readSome(fd, buffer.data(), buffer.size(), source))
                file.append(std::string_view(buffer.data(), count));
            file.finish();
        }
        created.reset();
        FileSystem::renameNoReplace(partial, target);
    } catch (...) {
        removeQuietly(partial);
        throw;
    }
}

std::string readMIDI(const Path& url) { return FileSystem::readRegularFile(url, maximumMIDIBytes); }

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// A film of the show as messages name it ("film “Reel 1.mov” of the act “Act 1”"): by its own name when
// it has one, always with its act's.
std::string filmOfAct(const ShowAct& act)
{
    const std::string film = act.video && !act.video->name.empty() ? "film " + quoted(act.video->name) : "film";
    return film + " of the act " + quoted(act.name);
}

Error missingFilmError(const ShowAct& act)
{
    return Error(Error::Domain::file, Error::FileCode::noSuchFile,
                 "The " + filmOfAct(act) + " could not be found. Relink the act\u2019s film in Show Editor, then save the show again.");
}

// A package path in the show that does not lead to a file inside the package (a path out of it, or
// a link, pipe or device there): the show is damaged, told by what names the path. The user never
// chose the file's own name, so it is not shown.
void requireInsidePackage(const std::string& relativePath, const Path& package, const std::string& subject)
{
    try {
        assetURL(relativePath, package);
    } catch (const Error& error) {
        if (error.domain() == Error::Domain::file && error.code() == Error::FileCode::readCorruptFile)
            throw Error(error.domain(), error.code(),
                        "The show " + Error::quotedName(package) + " is damaged: " + subject
                            + " is not a file inside the show. Restore the show from a backup copy, then open it again.");
        throw Error(error.domain(), error.code(), Error::naming(error.message(), Path(relativePath), package));
    }
}

} // namespace

bool opensAsMedia(const Path& source, bool film)
{
    AVFormatContext* raw = nullptr;
    bool usable = false;
    if (avformat_open_input(&raw, source.c_str(), nullptr, nullptr) == 0) {
        ffmpeg::FormatInput input(raw);
        if (avformat_find_stream_info(input.get(), nullptr) >= 0)
            for (unsigned i = 0; i < input->nb_streams && !usable; ++i) {
                const AVMediaType type = input->streams[i]->codecpar->codec_type;
                usable = film ? type == AVMEDIA_TYPE_VIDEO : type == AVMEDIA_TYPE_AUDIO;
            }
    }
    return usable;
}

Error unreadableCueError(const ShowCue& cue, const Path& package, const std::exception& cause)
{
    std::string problem = "is not a file inside the show";
    int code = Error::FileCode::readCorruptFile;
    if (dynamic_cast<const MIDIParserError*>(&cause)) {
        problem = "is not a readable Standard MIDI File";
    } else if (const auto* error = dynamic_cast<const Error*>(&cause); error && error->domain() == Error::Domain::file) {
        code = error->code();
        if (code == Error::FileCode::noSuchFile)
            problem = "is missing";
        else if (code == Error::FileCode::readTooLarge)
            problem = "is too large";
    }
    return Error(Error::Domain::file, code,
                 "The MIDI file of the cue " + quoted(cue.name) + " in the show " + Error::quotedName(package) + " "
                     + problem + ". Restore the show from a backup copy, then open it again.");
}

Error invalidShowError()
{
    return Error(Error::Domain::show, 1,
                 "The show contains invalid cue settings or timecodes at the selected frame rate. Check Frame Rate in "
                 "Show Editor and the affected cues in Cue Editor before saving.");
}

std::string encode(const ShowProject& show)
{
    std::string text = StoredFormat::dumpSorted(show.toJSON(), 2);
    StoredFormat::requireWithinLimits(text, textLimits, "The show",
                                      "Remove some cues or events, or shorten their labels, then save again.");
    return text;
}

Path assetURL(std::string_view relativePath, const Path& package)
{
    const Path shown(std::string{relativePath});
    if (package.empty() || relativePath.find('\0') != std::string_view::npos)
        throwCorrupt(shown);
    std::vector<std::string_view> components;
    for (std::size_t start = 0;;) {
        const std::size_t slash = relativePath.find('/', start);
        components.push_back(relativePath.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    for (std::string_view component : components)
        if (component.empty() || component == "." || component == "..")
            throwCorrupt(shown);
    Path url = package;
    for (std::size_t i = 0; i < components.size(); ++i) {
        url /= std::string(components[i]);
        struct stat info {};
        if (::lstat(url.c_str(), &info) != 0) {
            if (errno == ENOENT)
                continue;
            throw Error::fromErrno(errno, url);
        }
        const bool last = i + 1 == components.size();
        if (S_ISDIR(info.st_mode) || (last && S_ISREG(info.st_mode)))
            continue;
        throwCorrupt(shown);
    }
    return url;
}

ShowProject read(const Path& package)
{
    // The user chose the package: every message names it, never the "show.json" inside, and a damaged file
    // is told in our words, never the JSON library's.
    const Path file = assetURL("show.json", package);
    ShowProject show;
    try {
        // Another process saving the show in place replaces "show.json" while this reads: a file
        // missing meanwhile is read again once that save has ended.
        const std::string text
            = FileSystem::readBesideSaves(file, [&] { return FileSystem::readRegularFile(file, textLimits.bytes); });
        show = ShowProject::fromJSON(StoredFormat::parse(text, textLimits));
    } catch (const DecodingError&) {
        throwCorrupt(package);
    } catch (const Error& error) {
        if (error.code() == Error::FileCode::noSuchFile || error.code() == Error::FileCode::readUnknown)
            throwCorrupt(package);
        throw Error(error.domain(), error.code(), Error::naming(error.message(), file, package));
    }
    if (show.schemaVersion > ShowProject::currentSchemaVersion)
        throw ProjectCompatibilityError();
    if (show.schemaVersion < 1 || !show.hasValidStructure())
        throwCorrupt(package);
    for (const ShowAct& act : show.acts)
        for (const ShowCue& cue : act.cues)
            if (const auto& version = cue.project.schemaVersion) {
                if (*version < 1)
                    throwCorrupt(package);
                if (*version > VelmoraProject::currentSchemaVersion)
                    throw ProjectCompatibilityError();
            }
    for (const ShowAct& act : show.acts) {
        if (!act.video)
            continue;
        if (act.video->relativePath)
            requireInsidePackage(*act.video->relativePath, package, "the " + filmOfAct(act));
        else if (act.video->storage == VideoStorage::embedded)
            throwCorrupt(package);
    }
    if (const auto& live = show.liveSettings) {
        for (const LiveRunItem& item : live->items) {
            if (!item.artwork || item.artwork->storage != VideoStorage::embedded)
                continue;
            if (!item.artwork->relativePath)
                throwCorrupt(package);
            requireInsidePackage(*item.artwork->relativePath, package, "the card image of " + quoted(item.name));
        }
        for (const LiveStem& stem : live->allStems())
            if (stem.relativePath)
                requireInsidePackage(*stem.relativePath, package, "the stem " + quoted(stem.name));
    }
    return show;
}

namespace {

ShowProject writePackage(const ShowProject& input, const Sources& sources, const Path& package);

} // namespace

ShowProject write(const ShowProject& input, const Sources& sources, const Path& package)
{
    // The package is what the user chose: a failure never names the files inside it.
    try {
        struct stat info {};
        const bool present = ::stat(package.c_str(), &info) == 0;
        if ((present && !S_ISDIR(info.st_mode)) || entryExists(package / "show.json"))
            return writePackage(input, sources, package);
        // A package this save begins is built under a hidden name beside it and put in place whole, so
        // a save cut off never leaves a half-made package under the chosen name.
        std::optional<ShowProject> saved;
        FileSystem::replaceDirectory(package, [&](const Path& folder) {
            try {
                saved = writePackage(input, sources, folder);
            } catch (const Error& error) {
                throw error.reportedAs(folder, package);
            }
        });
        return *saved;
    } catch (const Error& error) {
        throw error.reportedAs(package / "show.json", package);
    } catch (const std::filesystem::filesystem_error& error) {
        throw Error::writeFailure(error.code(), package);
    }
}

namespace {

ShowProject writePackage(const ShowProject& input, const Sources& sources, const Path& package)
{
    const Path showFile = assetURL("show.json", package);
    const Path cuesFolder = assetURL("Cues", package);
    ShowProject show = input;

    // MIDI plan: one file per distinct content; a name already holding other bytes gets a new revision.
    std::map<std::string, std::string> claimed; // file name → bytes
    std::map<Uuid, std::string> bytesOf;
    for (ShowAct& act : show.acts)
        for (ShowCue& cue : act.cues) {
            std::string bytes;
            if (auto held = sources.midiData.find(cue.id); held != sources.midiData.end())
                bytes = held->second;
            else if (auto url = sources.midiURLs.find(cue.id); url != sources.midiURLs.end())
                bytes = readMIDI(url->second);
            else
                throw Error::noSuchFile(cue.name + ".mid");
            auto differs = [&](const std::string& name) {
                if (auto taken = claimed.find(name); taken != claimed.end())
                    return taken->second != bytes;
                const Path there = assetURL("Cues/" + name, package);
                return entryExists(there) && readMIDI(there) != bytes;
            };
            if (differs(cue.midiFilename())) {
                do
                    cue.midiRevision = Uuid::random();
                while (claimed.contains(cue.midiFilename()) || entryExists(assetURL("Cues/" + cue.midiFilename(), package)));
            }
            claimed.emplace(cue.midiFilename(), bytes);
            bytesOf[cue.id] = std::move(bytes);
        }

    if (input.schemaVersion < 1 || input.schemaVersion > ShowProject::currentSchemaVersion
        || !input.hasValidStructure())
        throw invalidShowError();
    show.schemaVersion = ShowProject::currentSchemaVersion;

    // Film plan: embedded films whose package copy is missing are copied from their source.
    struct Copy {
        Path source;
        Path target;
    };
    std::vector<Copy> filmCopies;
    for (ShowAct& act : show.acts) {
        if (!act.video || act.video->storage != VideoStorage::embedded)
            continue;
        const auto source = sources.videoURLs.find(act.id);
        if (!act.video->relativePath) {
            if (source == sources.videoURLs.end())
                throw missingFilmError(act);
            std::string extension = source->second.extension().string();
            if (!extension.empty())
                extension.erase(0, 1); // a source without one gives a name ending in a lone point
            act.video->relativePath = "Media/" + act.video->id.toString() + "." + extension;
        }
        const Path target = assetURL(*act.video->relativePath, package);
        if (readableFile(target))
            continue;
        if (source == sources.videoURLs.end() || !readableFile(source->second))
            throw missingFilmError(act);
        requireMedia(source->second, true);
        filmCopies.push_back({source->second, target});
    }

    // Card images: bytes held in memory or read from where the image is now, carried as they are
    // whether or not this build can draw them (only newly chosen artwork is checked).
    std::vector<std::pair<Path, std::string>> images;
    std::vector<Copy> stemCopies;
    if (show.liveSettings) {
        for (LiveRunItem& item : show.liveSettings->items) {
            if (!item.artwork || item.artwork->storage != VideoStorage::embedded)
                continue;
            LiveCardArtwork& artwork = *item.artwork;
            const std::string relative = artwork.relativePath.value_or("Artwork/" + artwork.id.toString() + ".image");
            const Path target = assetURL(relative, package);
            if (!readableFile(target)) {
                std::string bytes = artwork.importedData
                                        ? *artwork.importedData
                                        : LiveCardArtwork::read(artwork.resolvedURL(sources.artworkPackage));
                images.emplace_back(target, std::move(bytes));
            }
            artwork.relativePath = relative;
            artwork.importedData.reset();
        }
        std::set<std::string> planned;
        for (const LiveStem& stem : show.liveSettings->allStems()) {
            if (!stem.relativePath)
                continue;
            const Path target = assetURL(*stem.relativePath, package);
            if (readableFile(target) || !planned.insert(*stem.relativePath).second)
                continue;
            const Path source = stem.resolvedURL(sources.artworkPackage);
            requireMedia(source, false);
            stemCopies.push_back({source, target});
        }
    }

    // A show its reader would refuse is refused here, before anything is written.
    const std::string showText = encode(show);

    // From here on the package is only added to; "show.json" goes last.
    // The files written are the package's own: a failure names the package the user chose.
    Path writing;
    try {
        std::filesystem::create_directories(cuesFolder);
        // The partial copies that saves cut off in ended processes left in the package's folders go first.
        const FileSystem::TemporaryArea area(package, isPartialName, true);
        for (const auto& [target, bytes] : images) {
            writing = target;
            std::filesystem::create_directories(target.parent_path());
            FileSystem::writeFileAtomically(target, bytes);
        }
        for (const ShowCue& cue : show.allCues()) {
            const Path target = assetURL("Cues/" + cue.midiFilename(), package);
            if (entryExists(target))
                continue;
            writing = target;
            const Path partial = makePartial(target, [&](const Path& name) {
                writing = name;
                FileSystem::writeNewFile(name, bytesOf[cue.id]);
            });
            try {
                FileSystem::renameNoReplace(partial, target);
            } catch (...) {
                removeQuietly(partial);
                throw;
            }
        }
        for (const Copy& copy : filmCopies)
            if (!entryExists(copy.target))
                copyIntoPlace(copy.source, copy.target, writing);
        for (const Copy& copy : stemCopies) {
            Bookmark::ScopedAccess access(copy.source);
            copyIntoPlace(copy.source, copy.target, writing);
        }

        writing = showFile;
        FileSystem::writeFileAtomically(showFile, showText);
    } catch (const Error& error) {
        throw error.reportedAs(writing, package);
    } catch (const std::filesystem::filesystem_error& error) {
        throw Error::writeFailure(error.code(), package);
    }
    return show;
}

} // namespace

} // namespace ShowPackage

bool ShowSaveProgress::requiresMediaCopy(const ShowProject& show, const ShowPackage::Path& package)
{
    auto missing = [&](const std::optional<std::string>& relativePath) {
        if (!relativePath)
            return true;
        try {
            return !ShowPackage::readableFile(ShowPackage::assetURL(*relativePath, package));
        } catch (const std::exception&) {
            return true;
        }
    };
    for (const ShowAct& act : show.acts)
        if (act.video && act.video->storage == VideoStorage::embedded && missing(act.video->relativePath))
            return true;
    if (!show.liveSettings)
        return false;
    for (const LiveStem& stem : show.liveSettings->allStems())
        if (stem.relativePath && missing(stem.relativePath))
            return true;
    for (const LiveRunItem& item : show.liveSettings->items)
        if (item.artwork && item.artwork->storage == VideoStorage::embedded && missing(item.artwork->relativePath))
            return true;
    return false;
}
