// Performing a collection: every planned file copied once into a hidden sibling of the
// destination, the show rewritten to point inside it, read back and checked, then renamed into place.

#include "Collect/ShowCollector.h"

#include "CueModel/MIDIParser.h"
#include "CueModel/StoredFormat.h"
#include "ExportWorkflow/CueBatchExporter.h"
#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/FileTypes.h"
#include "Platform/TemporaryJournal.h"
#include "Show/LiveCardArtwork.h"
#include "Show/LiveFailure.h"
#include "Show/ShowPackage.h"

#include <QCryptographicHash>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Plan = ShowCollectionPlan;
using Category = Plan::Category;
using Reference = Plan::Reference;

namespace {

// Throws rather than returning a flag, so a cancel unwinds through copy and collect and the
// destructors clean up. Once collect has passed its last call to this, a later request no longer
// stops the publication.
void checkCancellation(ShowCollectionCancellation& cancellation)
{
    if (cancellation.isRequested())
        throw Error::cancelled();
}

// Removes the unfinished package on every way out of a collection, success included.
class TemporaryPackage {
public:
    // Uses mkdir, which fails when the path already exists, so this object never takes over a
    // folder it did not create. If it throws, the destructor does not run and nothing is removed.
    explicit TemporaryPackage(fs::path path) : path_(std::move(path))
    {
        if (::mkdir(path_.c_str(), 0755) != 0)
            throw Error::fromErrno(errno, path_);
    }
    ~TemporaryPackage()
    {
        // The error_code overload keeps the destructor from throwing while another exception
        // unwinds. After the package has been renamed into place, nothing is left at this path to
        // remove.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A second owner of the same path would delete the folder while the first still writes into
    // it.
    TemporaryPackage(const TemporaryPackage&) = delete;
    TemporaryPackage& operator=(const TemporaryPackage&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// "." and at most 12 lower-case ASCII letters and digits of the source's extension; "" for none.
// Image bytes held in the show have no file to name them: they are ".image".
std::string packageExtension(const Plan::Asset& asset)
{
    if (!asset.source)
        return asset.category == Category::artwork ? ".image" : "";
    const std::optional<fs::path>& source = asset.source;
    std::string kept;
    // The leading dot fails isalnum and is put back on return: "clip.M4V" gives ".m4v". The cast
    // to unsigned char matters because isalnum is undefined for negative char values, which bytes
    // of a non-ASCII name can be.
    for (char c : source->extension().string()) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalnum(byte) && kept.size() < 12)
            kept.push_back(static_cast<char>(std::tolower(byte)));
    }
    return kept.empty() ? std::string() : "." + kept;
}

// collect uses this for films, stems and artwork. For MIDI it spells out "Cues/" itself, as verify
// does, so those places must agree with the name given here.
std::string folderFor(Category category)
{
    switch (category) {
    case Category::film: return "Media";
    case Category::stem: return "Audio";
    case Category::artwork: return "Artwork";
    case Category::midi: return "Cues";
    }
    return {};
}

// The size and modification date the planner saw; both unreadable counts as absent.
bool unchanged(const Plan::Asset& asset, const fs::path& source)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(source, error);
    // A planned file has at least one byte, so -1 matches none and an unreadable size counts as a
    // change.
    const std::int64_t bytes = error ? -1 : static_cast<std::int64_t>(size);
    std::optional<fs::file_time_type> modified;
    // This call overwrites the error left by file_size, so the two results are judged separately.
    const fs::file_time_type time = fs::last_write_time(source, error);
    if (!error)
        modified = time;
    // The date catches what the size cannot: a file rewritten with the same number of bytes still
    // differs in its modification time.
    return bytes == asset.bytes && modified == asset.modified;
}

using ChunkReporter = std::function<void(std::int64_t bytes)>;

// Gives 64 lower-case hexadecimal characters for SHA-256, which collect uses both as the key for
// sharing content and as the file name.
std::string hexDigest(QCryptographicHash& hash) { return hash.result().toHex().toStdString(); }

// Copies one asset to the part file and returns the SHA-256 of what was written.
std::string copy(const Plan::Asset& asset, const fs::path& part, ShowCollectionCancellation& cancellation,
                 const ChunkReporter& progress)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // In-memory content wins over the source path. It belongs to the plan and cannot change
    // underneath, so none of the file checks below apply to it.
    if (asset.data) {
        checkCancellation(cancellation);
        FileSystem::writeNewFile(part, *asset.data);
        hash.addData(QByteArrayView(asset.data->data(), static_cast<qsizetype>(asset.data->size())));
        progress(static_cast<std::int64_t>(asset.data->size()));
        return hexDigest(hash);
    }
    if (!asset.source)
        throw Error::noSuchFile(asset.name);
    const fs::path& source = *asset.source;
    // Held until the function returns, because the source is still examined after the last byte
    // has been copied.
    Bookmark::ScopedAccess access(source);
    // Compared before any byte is read, since the planned size was used for the free-space check
    // and is the upper limit of the copy loop.
    if (!unchanged(asset, source))
        throw ShowCollectionFailure(asset.name + " changed. Close Collect Show and try again.");
    // A show may name any path: only a film or an audio file is carried into the package as one.
    if ((asset.category == Category::film || asset.category == Category::stem)
        && !ShowPackage::opensAsMedia(source, asset.category == Category::film))
        throw ShowCollectionFailure(asset.name + (asset.category == Category::film ? " is not a film" : " is not an audio file")
                                    + ". Relink it, then collect the show again.");

    // O_NONBLOCK keeps the open from hanging when the path has become a pipe without a writer; the
    // S_ISREG test below then turns it away.
    FileSystem::FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (input.get() < 0)
        throw Error::fromErrno(errno, source);
    // Asks the open descriptor and not the path, so the answer concerns the very file that is read
    // below, even if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(input.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw ShowCollectionFailure(asset.name + " changed. Close Collect Show and try again.");
    // O_EXCL makes the open fail if anything is already at the part path, so an existing file is
    // never overwritten or followed through a link.
    FileSystem::FileDescriptor output(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (output.get() < 0)
        throw Error::writeFailed(part);
    checkCancellation(cancellation);

    std::string buffer(ShowCollector::chunkBytes, '\0');
    std::int64_t written = 0;
    while (const auto count = static_cast<ssize_t>(FileSystem::readSome(input.get(), buffer.data(), buffer.size(), source))) {
        // Tested before writing, so the part file never exceeds the planned size. With 1,500,000
        // planned bytes, a first chunk of 1,048,576 leaves 451,424; a second read of 451,425 bytes
        // would throw.
        if (asset.bytes - written < count)
            throw ShowCollectionFailure(asset.name + " grew while copying. No collection was published.");
        // write may accept fewer bytes than offered, so the loop continues from where it stopped.
        // An interrupted call is repeated without moving `done`.
        for (ssize_t done = 0; done < count;) {
            const ssize_t put = ::write(output.get(), buffer.data() + done, static_cast<std::size_t>(count - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                throw Error::fromErrno(errno, part);
            }
            done += put;
        }
        // The chunk is hashed from the same buffer that was written, so the digest describes the
        // copy without a second read of the source.
        hash.addData(QByteArrayView(buffer.data(), static_cast<qsizetype>(count)));
        written += count;
        progress(count);
        // Checked after each chunk, so a cancel during a long film waits for at most one chunk.
        checkCancellation(cancellation);
    }
    FileSystem::syncFile(output.get(), part, part);
    // A source that was cut short ends the loop early with too few bytes. One edited in place at
    // the same size is caught by its date.
    if (written != asset.bytes || !unchanged(asset, source))
        throw ShowCollectionFailure(asset.name + " changed while copying. No collection was published.");
    return hexDigest(hash);
}

// Points one reference of the show at its file inside the package.
void apply(const std::string& path, const Reference& reference, ShowProject& show)
{
    // The references were made against the plan's show and are applied to a copy of it, so places
    // are found again by id or position. A reference without a match changes nothing.
    switch (reference.kind) {
    case Reference::Kind::midi:
        return; // the file already carries the cue's own name
    case Reference::Kind::film:
        for (ShowAct& act : show.acts)
            if (act.id == reference.id) {
                if (act.video) {
                    // The old path and bookmark are cleared along with the switch to embedded, so
                    // the collected show no longer depends on where the film came from.
                    act.video->storage = VideoStorage::embedded;
                    act.video->relativePath = path;
                    act.video->sourcePath.clear();
                    act.video->bookmark.reset();
                }
                return;
            }
        return;
    case Reference::Kind::stem: {
        if (!show.liveSettings)
            return;
        // A stem gets no storage value here: the presence of relativePath is what stemLocation
        // takes as being inside a package.
        auto point = [&path](LiveStem& stem) {
            stem.relativePath = path;
            stem.path.clear();
            stem.bookmark.reset();
        };
        LiveShowSettings& live = *show.liveSettings;
        if (!reference.actID) {
            // The sign is tested before the cast, because a negative index would become a huge
            // unsigned number. The index holds only while the stem list keeps the order it had
            // during planning.
            if (reference.index >= 0 && std::size_t(reference.index) < live.stems.size())
                point(live.stems[std::size_t(reference.index)]);
            return;
        }
        if (!live.actAudio)
            return;
        for (auto& [actID, audio] : live.actAudio->entries)
            if (actID == *reference.actID) {
                if (reference.index >= 0 && std::size_t(reference.index) < audio.stems.size())
                    point(audio.stems[std::size_t(reference.index)]);
                return;
            }
        return;
    }
    case Reference::Kind::artwork:
        if (!show.liveSettings)
            return;
        for (LiveRunItem& item : show.liveSettings->items)
            if (item.id == reference.id) {
                if (item.artwork) {
                    item.artwork->storage = VideoStorage::embedded;
                    item.artwork->relativePath = path;
                    item.artwork->sourcePath.clear();
                    item.artwork->bookmark.reset();
                    // The image now lives in the package file, so the bytes held in memory are
                    // dropped and the show refers to the copy alone.
                    item.artwork->importedData.reset();
                }
                return;
            }
        return;
    }
}

// Reads the finished package back as the application will open it.
void verify(const fs::path& package)
{
    const ShowProject read = ShowPackage::read(package);
    // The parsed result is thrown away. What counts is that an exception here leaves collect
    // before anything is published.
    for (const ShowCue& cue : read.allCues())
        MIDIParser(ShowPackage::assetURL("Cues/" + cue.midiFilename(), package));
    if (!read.liveSettings)
        return;
    for (const LiveRunItem& item : read.liveSettings->items) {
        // Linked artwork points outside the package, so it is not part of what this check covers.
        if (!item.artwork || item.artwork->storage != VideoStorage::embedded)
            continue;
        // The copied bytes read back as every later save will carry them, drawable here or not.
        const LiveCardArtwork& artwork = *item.artwork;
        if (!artwork.relativePath)
            throw LiveFailure("Import the artwork again, then save the show.");
        LiveCardArtwork::read(ShowPackage::assetURL(*artwork.relativePath, package));
    }
}

} // namespace

std::int64_t ShowCollector::availableBytes(const fs::path& url)
{
    struct statvfs info {};
    if (::statvfs(url.c_str(), &info) != 0)
        throw Error::fromErrno(errno, url);
    if (info.f_frsize == 0)
        throw ShowCollectionFailure("Available disk space could not be checked. Choose another destination.");
    // f_bavail leaves out blocks reserved for privileged users, and f_frsize is the unit it is
    // counted in: 1,000,000 blocks of 4,096 bytes give 4,096,000,000. The product is unsigned and
    // is capped below before it becomes signed.
    const unsigned long long free = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
    return free > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(free);
}

ShowProject ShowCollector::collect(const ShowCollectionPlan& plan, const fs::path& destination,
                                   ShowCollectionCancellation& cancellation, const CapacityFunction& availableCapacity,
                                   const ProgressFunction& progress)
{
    // The checks up to the free-space test write nothing, so a refusal there leaves no trace on
    // the disk.
    if (!plan.canCollect())
        throw ShowCollectionFailure("Relink the unavailable files before collecting the show.");
    if (destination.empty() || !destination.is_absolute() || FileTypes::extension(destination) != "velmoraproj")
        throw Error(Error::Domain::file, Error::FileCode::writeInvalidFileName,
                    "The name " + Error::quotedName(destination)
                        + " cannot be used for a collected show. Choose a name ending in \u201C.velmoraproj\u201D.");
    struct stat existing {};
    // lstat does not follow links, so even a link whose target is gone counts as something already
    // there.
    if (::lstat(destination.c_str(), &existing) == 0)
        throw ShowCollectionFailure("A project already exists at this location. Choose a new name.");
    if (plan.sourcePackage) {
        const std::string source = ShowCollector::resolvedPath(*plan.sourcePackage);
        const std::string target = ShowCollector::resolvedPath(destination);
        // Both paths are resolved first, so a link cannot hide that they are the same. The added
        // slash keeps a sibling apart: "/s/Gala2" starts with "/s/Gala" but not with "/s/Gala/".
        if (target == source || target.starts_with(source + "/"))
            throw ShowCollectionFailure("Choose a destination outside the working project.");
    }

    const fs::path parent = destination.parent_path();
    Bookmark::ScopedAccess parentAccess(parent);
    const std::int64_t free = availableCapacity ? availableCapacity(parent) : availableBytes(parent);
    // The reserve is taken off without going below zero. With 20,000,000 bytes free, 3,222,784
    // remain for the plan; with 10,000,000 free, the result is 0.
    if (free - std::min(free, reservedBytes) < plan.estimatedBytes())
        throw ShowCollectionFailure("There is not enough space to collect this show. Choose another destination.");
    checkCancellation(cancellation);

    // What is written goes into a hidden package first: a failure names the destination the user chose.
    const FileSystem::TemporaryArea area(parent, [](const fs::path& name) {
        return FileSystem::isHiddenTemporaryName(name.string());
    });
    // Made in the destination's own folder, so publishing can be a rename on one volume instead of
    // a second copy.
    const fs::path temporaryPath = parent / (".Velmora-Collect-" + Uuid::random().toString());
    // Constructed before the folder exists and destroyed after TemporaryPackage has removed it, so
    // the entry spans the folder's whole life.
    const TemporaryJournal::Entry noted(temporaryPath, TemporaryJournal::Entry::Kind::folder);
    // Declared outside the try block because the handlers below need them after the package object
    // is gone.
    fs::path part, target; // the file being copied and its place in the package
    try {
        TemporaryPackage temporary(temporaryPath);
        const fs::path& package = temporary.path();

        std::int64_t copied = 0;
        // At least 1, so the fraction below never divides by zero.
        const std::int64_t total = std::max<std::int64_t>(plan.estimatedBytes(), 1);
        std::string lastName;
        std::optional<std::chrono::steady_clock::time_point> lastReport; // none before the first report
        // Shared by films, stems and artwork, so equal content found under different paths is
        // stored once, in the folder and with the extension of whichever came first.
        std::map<std::string, std::string> written; // digest → package path (MIDI files excepted)
        ShowProject show = plan.show;

        for (const Plan::Asset& asset : plan.assets) {
            checkCancellation(cancellation);
            // The final name needs the digest, which is known only after the copy, so each asset
            // starts under a random name.
            part = package / (Uuid::random().toString() + ".partial");
            const ChunkReporter report = [&](std::int64_t bytes) {
                copied += bytes;
                const auto now = std::chrono::steady_clock::now();
                // Within one file, reports less than 100 ms apart are skipped; a new name goes out
                // at once. Chunks finished at 0, 40 and 120 ms report at 0 and 120, and the
                // skipped bytes are already in `copied`.
                if (lastReport && asset.name == lastName && now - *lastReport < std::chrono::milliseconds(100))
                    return;
                lastReport = now;
                lastName = asset.name;
                // Capped at 0.99 because 1.0 is sent once the package has been published.
                if (progress)
                    progress(asset.name, std::min(double(copied) / double(total), 0.99));
            };
            const std::string digest = copy(asset, part, cancellation, report);

            std::string path;
            // Needs at least one reference, which the planner gives every asset it adds.
            const Reference& first = asset.references.front();
            // MIDI keeps its cue file name and is not shared by digest, because a cue finds its
            // file by that name. Two cues with equal content but different names get two files.
            if (first.kind == Reference::Kind::midi) {
                path = "Cues/" + first.fileName;
                target = ShowPackage::assetURL(path, package);
                fs::create_directories(target.parent_path());
                FileSystem::renameNoReplace(part, target);
            } else if (auto known = written.find(digest); known != written.end()) {
                path = known->second;
                fs::remove(part);
            } else {
                path = folderFor(asset.category) + "/" + digest + packageExtension(asset);
                target = ShowPackage::assetURL(path, package);
                fs::create_directories(target.parent_path());
                FileSystem::renameNoReplace(part, target);
                written.emplace(digest, path);
            }
            // An asset can be used in several places, and each must point at the one copy before
            // the show is encoded.
            for (const Reference& reference : asset.references)
                apply(path, reference, show);
        }

        show.schemaVersion = ShowProject::currentSchemaVersion;
        // Reassigned so that a failure while writing the show is also reported under the
        // destination's name.
        target = package / "show.json";
        FileSystem::writeFileAtomically(target, ShowPackage::encode(show));
        verify(package);
        // The last point at which a cancel is honoured: up to here, leaving removes everything
        // that was written.
        checkCancellation(cancellation);
        CueBatchExporter::publish(package, destination);
        if (progress)
            progress("", 1.0);
        return show;
    } catch (const Error& error) {
        // Temporary names mean nothing to the user, so all three are swapped for the destination.
        // By now the unfinished package has been removed. ShowCollectionFailure and other types
        // are not caught and pass through unchanged.
        throw error.reportedAs(temporaryPath, destination).reportedAs(part, destination).reportedAs(target, destination);
    } catch (const fs::filesystem_error& error) {
        throw Error::writeFailure(error.code(), destination);
    }
}
