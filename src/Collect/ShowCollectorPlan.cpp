// Planning a collection: which files the show needs, whether each can be read, and which ones
// several references share. Only file metadata is read.

#include "Collect/ShowCollector.h"

#include "Platform/Bookmark.h"
#include "Show/LiveCardArtwork.h"
#include "Show/ShowPackage.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;
using Plan = ShowCollectionPlan;
using Category = Plan::Category;
using Reference = Plan::Reference;

// ---- Records ----

Reference Reference::midi(const Uuid& cueID, std::string fileName)
{
    // Each factory fills just the fields its kind uses and leaves the rest at their defaults,
    // which the defaulted comparison also looks at.
    Reference reference;
    reference.kind = Kind::midi;
    reference.id = cueID;
    reference.fileName = std::move(fileName);
    return reference;
}

Reference Reference::film(const Uuid& actID)
{
    Reference reference;
    reference.kind = Kind::film;
    reference.id = actID;
    return reference;
}

// A stem is identified by list and position and leaves `id` unset. Reordering a stem list between
// planning and copying would make the reference point at another stem.
Reference Reference::stem(const std::optional<Uuid>& actID, int index)
{
    Reference reference;
    reference.kind = Kind::stem;
    reference.actID = actID;
    reference.index = index;
    return reference;
}

Reference Reference::artwork(const Uuid& runItemID)
{
    Reference reference;
    reference.kind = Kind::artwork;
    reference.id = runItemID;
    return reference;
}

// The third stem of the show-wide list gives "stem(show,2)". Two references without a file
// therefore yield different texts and are counted separately.
std::string Reference::description() const
{
    switch (kind) {
    case Kind::midi: return "midi(" + id.toString() + "," + fileName + ")";
    case Kind::film: return "film(" + id.toString() + ")";
    case Kind::stem: return "stem(" + (actID ? actID->toString() : std::string("show")) + "," + std::to_string(index) + ")";
    case Kind::artwork: return "artwork(" + id.toString() + ")";
    }
    return {};
}

bool Plan::canCollect() const
{
    // True for an empty list as well; non-blocking issues are passed over.
    return std::none_of(issues.begin(), issues.end(), [](const ShowCollectionIssue& issue) { return issue.blocking; });
}

std::map<Category, int> Plan::counts() const
{
    std::map<Category, int> result;
    // An entry appears with its first asset, so a category without assets is missing from the map
    // instead of being 0.
    for (const Asset& asset : assets)
        ++result[asset.category];
    return result;
}

// An asset counts once however many references share it. Serves both the free-space check and the
// progress total, and encodes the whole show again on each call.
std::int64_t Plan::estimatedBytes() const
{
    std::int64_t total = 0;
    for (const Asset& asset : assets)
        total += asset.bytes;
    try {
        // Measures the show before its paths are rewritten, so the JSON finally written can differ
        // somewhat in length.
        total += static_cast<std::int64_t>(show.toJSON().dump().size());
    } catch (...) {
        // A show that cannot be encoded counts nothing here; writing it fails later with its own error.
    }
    return total;
}

// These labels also start the issue ids, and categoryFromString compares against them, so changing
// one changes all three.
std::string Plan::toString(Category category)
{
    switch (category) {
    case Category::midi: return "MIDI";
    case Category::film: return "Films";
    case Category::stem: return "Audio Stems";
    case Category::artwork: return "Artwork";
    }
    return {};
}

std::optional<Category> Plan::categoryFromString(std::string_view text)
{
    for (Category category : {Category::midi, Category::film, Category::stem, Category::artwork})
        if (toString(category) == text)
            return category;
    return std::nullopt;
}

// ---- Planning ----

namespace {

const char* const unavailableMessage = "File unavailable.";
const char* const conflictMessage = "MIDI revision has conflicting source files.";

std::optional<fs::path> packageAsset(const std::optional<std::string>& relativePath,
                                     const std::optional<fs::path>& package)
{
    if (!relativePath || !package)
        return std::nullopt;
    // A relative path that assetURL refuses is treated like a missing file, so planning goes on
    // and can report it as an issue instead of stopping.
    try {
        return ShowPackage::assetURL(*relativePath, *package);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<fs::path> filmLocation(const ShowVideo& video, const std::optional<fs::path>& package)
{
    // An embedded film without a relative path or a package falls through to its bookmark and then
    // its source path. Once all three conditions hold, a failed lookup is final.
    if (video.storage == VideoStorage::embedded && video.relativePath && package)
        return packageAsset(video.relativePath, package);
    if (auto path = Bookmark::resolvedPath(video.bookmark))
        return path;
    if (!video.sourcePath.empty())
        return fs::path(video.sourcePath);
    return std::nullopt;
}

std::optional<fs::path> stemLocation(const LiveStem& stem, const std::optional<fs::path>& package)
{
    // A relative path decides alone: if it cannot be resolved, the bookmark and the stored path
    // are not tried.
    if (stem.relativePath)
        return packageAsset(stem.relativePath, package);
    if (auto path = Bookmark::resolvedPath(stem.bookmark))
        return path;
    if (!stem.path.empty())
        return fs::path(stem.path);
    return std::nullopt;
}

std::optional<fs::path> artworkLocation(const LiveCardArtwork& artwork, const std::optional<fs::path>& package)
{
    // Unlike a film, embedded artwork has no fallback: without a usable package path it has no
    // location.
    if (artwork.storage == VideoStorage::embedded)
        return packageAsset(artwork.relativePath, package);
    if (auto path = Bookmark::resolvedPath(artwork.bookmark))
        return path;
    if (!artwork.sourcePath.empty())
        return fs::path(artwork.sourcePath);
    return std::nullopt;
}

// When no bookmark can be made the result is empty, which makes the link functions below clear the
// old bookmark and leave just the path.
std::optional<std::string> bookmarkOf(const fs::path& url)
{
    if (auto bytes = Bookmark::make(url))
        return bytes->toStdString();
    return std::nullopt;
}

std::string sha256Hex(std::string_view bytes)
{
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Gathers the plan one reference at a time. `add` decides whether a file is linked, reported,
// merged into a known asset or added as a new one, so the order of the calls sets the order of the
// assets.
class Planner {
public:
    explicit Planner(const ShowCollectionInput& input)
    {
        // Works on a copy, so the links and removals made during planning leave the caller's show
        // as it was.
        plan_.show = input.show;
        plan_.sourcePackage = input.sourcePackage;
    }

    Plan& plan() { return plan_; }

    void add(Category category, const std::string& name, const std::optional<fs::path>& url,
             const std::optional<std::string>& data, bool include, const Reference& reference)
    {
        // Counted before the file is examined, so an excluded file that is missing counts too. The
        // set makes two references to one file count once.
        if (!include)
            linkedKeys_.insert(url ? ShowCollector::resolvedPath(*url) : reference.description());

        Plan::Asset facts;
        facts.category = category;
        facts.name = name;
        facts.source = url;
        facts.data = data;
        // Bytes in memory replace any look at the file, even when a path is given. The "data:"
        // prefix keeps content keys apart from keys that are paths.
        if (data) {
            facts.bytes = static_cast<std::int64_t>(data->size());
            facts.key = "data:" + sha256Hex(*data);
        } else if (!url || !readFacts(*url, facts)) {
            report(category, name, url, unavailableMessage, include);
            return;
        }
        // An excluded file is still examined above, so its absence is reported, but it adds no
        // asset and no bytes.
        if (!include)
            return;

        // MIDI is keyed by its name in the package, since "Cues" can hold one file per name. Other
        // assets are keyed by resolved path or content without their category, so a film and a
        // stem using the same file share one asset.
        const std::string lookup = reference.kind == Reference::Kind::midi ? "midi:" + reference.fileName : facts.key;
        if (auto known = positions_.find(lookup); known != positions_.end()) {
            Plan::Asset& existing = plan_.assets[known->second];
            // Two cues that share a file name but have different sources would need two contents
            // in one place. The second is reported and not merged.
            if (category == Category::midi && !sameMIDISource(existing, facts)) {
                report(Category::midi, name, url, conflictMessage, include);
                return;
            }
            existing.references.push_back(reference);
            return;
        }
        // The size before push_back is the index the new asset will get. Indices stay valid as the
        // vector grows, which pointers to its elements would not.
        positions_.emplace(lookup, plan_.assets.size());
        facts.key = lookup;
        facts.references = {reference};
        plan_.assets.push_back(std::move(facts));
    }

    std::int64_t linkedCount() const { return static_cast<std::int64_t>(linkedKeys_.size()); }

private:
    static bool readFacts(const fs::path& url, Plan::Asset& facts)
    {
        // Keeps access to the file open for all the queries below.
        Bookmark::ScopedAccess access(url);
        std::error_code error;
        if (!fs::is_regular_file(url, error) || error)
            return false;
        const std::uintmax_t size = fs::file_size(url, error);
        // An empty file counts as unavailable. R_OK tests whether the file can be read without
        // opening it.
        if (error || size < 1 || ::access(url.c_str(), R_OK) != 0)
            return false;
        facts.bytes = static_cast<std::int64_t>(size);
        const fs::file_time_type modified = fs::last_write_time(url, error);
        // An unreadable date is no failure: it stays absent, and the copier then expects it to be
        // absent again.
        if (!error)
            facts.modified = modified;
        // With links resolved, a file reached through a link and the same file reached directly
        // get one key.
        facts.key = ShowCollector::resolvedPath(url);
        return true;
    }

    static bool sameMIDISource(const Plan::Asset& a, const Plan::Asset& b)
    {
        if (a.data && b.data)
            return *a.data == *b.data;
        // Bytes against a file count as different, because planning does not read the file to
        // compare them.
        if (a.data || b.data)
            return false;
        if (!a.source || !b.source)
            return !a.source && !b.source;
        // Compares the spelling after removing "." and "..": "/m/./a.mid" equals "/m/a.mid", but
        // links are not followed.
        return a.source->lexically_normal() == b.source->lexically_normal();
    }

    void report(Category category, const std::string& name, const std::optional<fs::path>& url,
                const std::string& message, bool include)
    {
        const std::string id = Plan::toString(category) + ":" + name + ":" + (url ? url->string() : "missing");
        // The id holds category, name and path but not the message, so repeated trouble with one
        // file under one name is listed once, with the first message.
        if (std::any_of(plan_.issues.begin(), plan_.issues.end(),
                        [&id](const ShowCollectionIssue& issue) { return issue.id == id; }))
            return;
        plan_.issues.push_back({id, name + ": " + message, include});
    }

    Plan plan_;
    // Maps a lookup key to the index of its asset in plan_.assets.
    std::map<std::string, std::size_t> positions_;
    std::set<std::string> linkedKeys_;
};

// An excluded film, stem or artwork keeps pointing where the file is now.
void linkFilm(ShowVideo& video, const std::optional<fs::path>& url)
{
    video.storage = VideoStorage::linked;
    // Without a url the old source path and bookmark stay, so the show keeps its last known link
    // to the film.
    video.relativePath.reset();
    if (url) {
        video.sourcePath = url->string();
        video.bookmark = bookmarkOf(*url);
    }
}

void linkStem(LiveStem& stem, const std::optional<fs::path>& url)
{
    // Removing the relative path is what turns a stem into a linked one, as stems get no storage
    // value here.
    stem.relativePath.reset();
    if (url) {
        stem.path = url->string();
        stem.bookmark = bookmarkOf(*url);
    }
}

void linkArtwork(LiveCardArtwork& artwork, const std::optional<fs::path>& url)
{
    artwork.storage = VideoStorage::linked;
    artwork.relativePath.reset();
    if (url) {
        artwork.sourcePath = url->string();
        artwork.bookmark = bookmarkOf(*url);
    }
}

template <class Map>
std::optional<typename Map::mapped_type> lookUp(const Map& map, const Uuid& key)
{
    // Returns a copy of the value, or nothing when the key is absent, which `add` takes as no file
    // or no data.
    if (auto found = map.find(key); found != map.end())
        return found->second;
    return std::nullopt;
}

} // namespace

std::string ShowCollector::resolvedPath(const fs::path& url)
{
    std::error_code error;
    // Resolves the part that exists and normalizes the rest, so it also works for a destination
    // not yet created. If that fails, the path is tidied as text without following links.
    const fs::path resolved = fs::weakly_canonical(url, error);
    return (error ? url.lexically_normal() : resolved).string();
}

ShowCollectionPlan ShowCollector::plan(const ShowCollectionInput& input, const ShowCollectionOptions& options)
{
    if (!input.show.hasValidStructure())
        throw ShowCollectionFailure("Resolve the show\u2019s invalid cue settings before collecting it.");

    Planner planner(input);
    // Refers to the planner's own copy: changes made through it below end up in the returned plan.
    ShowProject& show = planner.plan().show;
    const std::optional<fs::path>& package = input.sourcePackage;

    // MIDI is passed as included whatever the options say, so an unreadable file without parsed
    // bytes blocks the collection.
    for (const ShowCue& cue : input.show.allCues())
        planner.add(Category::midi, cue.name, lookUp(input.midiURLs, cue.id), lookUp(input.midiData, cue.id), true,
                    Reference::midi(cue.id, cue.midiFilename()));

    for (ShowAct& act : show.acts) {
        if (!act.video)
            continue;
        // The location the application resolved comes first; the one stored in the show is used
        // only when that is absent.
        std::optional<fs::path> url = lookUp(input.filmURLs, act.id);
        if (!url)
            url = filmLocation(*act.video, package);
        planner.add(Category::film, act.name + " \u00B7 " + act.video->name, url, std::nullopt, options.films,
                    Reference::film(act.id));
        // Comes after the url has been worked out, because linking clears the relative path it may
        // have come from.
        if (!options.films)
            linkFilm(*act.video, url);
    }

    if (show.liveSettings) {
        LiveShowSettings& live = *show.liveSettings;
        auto addStems = [&](std::vector<LiveStem>& stems, const std::optional<Uuid>& actID) {
            // Goes by index because the position becomes part of the reference that the copier
            // later uses to find the stem.
            for (std::size_t i = 0; i < stems.size(); ++i) {
                const std::optional<fs::path> url = stemLocation(stems[i], package);
                planner.add(Category::stem, stems[i].name, url, std::nullopt, options.stems,
                            Reference::stem(actID, static_cast<int>(i)));
                if (!options.stems)
                    linkStem(stems[i], url);
            }
        };
        addStems(live.stems, std::nullopt);

        if (live.actAudio) {
            // The ids are gathered first because `set` below changes the entries a direct loop
            // would be walking. Sorting them by text gives the same asset order whatever order the
            // entries are in, and duplicates are visited once.
            std::vector<Uuid> actIDs;
            for (const auto& entry : live.actAudio->entries)
                actIDs.push_back(entry.first);
            std::sort(actIDs.begin(), actIDs.end(),
                      [](const Uuid& a, const Uuid& b) { return a.toString() < b.toString(); });
            actIDs.erase(std::unique(actIDs.begin(), actIDs.end()), actIDs.end());
            for (const Uuid& actID : actIDs) {
                const LiveActAudio* found = live.actAudio->find(actID);
                if (!found)
                    continue;
                // `find` gives read-only access, so a copy is edited and stored back; without
                // that, stems linked by addStems would be lost.
                LiveActAudio audio = *found;
                addStems(audio.stems, actID);
                live.actAudio->set(actID, std::move(audio));
            }
        }

        std::vector<std::pair<std::string, std::string>> leftOut;
        for (LiveRunItem& item : live.items) {
            if (!item.artwork)
                continue;
            LiveCardArtwork& artwork = *item.artwork;
            // An image held in the show has no file to link to, so it is collected even when
            // artwork is switched off, and requiredArtwork records that.
            if (artwork.storage == VideoStorage::embedded && artwork.importedData) {
                planner.plan().requiredArtwork = true;
                planner.add(Category::artwork, artwork.name, std::nullopt, artwork.importedData, true,
                            Reference::artwork(item.id));
                continue;
            }
            const std::optional<fs::path> url = artworkLocation(artwork, package);
            // Applies only when artwork is included. With artwork excluded, a missing image goes
            // on to `add`, which notes it without blocking, and the card keeps its link.
            if (options.artwork && !(url && LiveCardArtwork::withinReadLimits(*url))) {
                // A card image that cannot be read as the show's reader takes it does not hold up the
                // collection: that card is collected without an image, and the plan says so once.
                leftOut.emplace_back(item.name, artwork.name);
                item.artwork.reset();
                continue;
            }
            planner.add(Category::artwork, artwork.name, url, std::nullopt, options.artwork,
                        Reference::artwork(item.id));
            if (!options.artwork)
                linkArtwork(artwork, url);
        }
        // Added directly and not through `report`, as a single non-blocking issue covering the
        // cards gathered above.
        if (auto message = leftOutCardImagesMessage(leftOut))
            planner.plan().issues.push_back({"Artwork:left out", std::move(*message), false});
    }

    // Read after the last `add`, when the set of linked files is complete.
    planner.plan().linkedReferences = planner.linkedCount();
    // plan() returns a reference, so without the move the whole plan would be copied. The planner
    // is not used again.
    return std::move(planner.plan());
}
