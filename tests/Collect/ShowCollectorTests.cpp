/*
 * Plans and runs collections directly through ShowCollector, without a window, and checks the
 * finished package, the progress reports and what stays on disk after a refusal, a cancel or a
 * kill. A test turns the TwoActShow input into a plan, which lists the files to copy and the
 * issues found, and hands it to the collect helper, which turns exceptions into an Outcome.
 * Planning and copying are separate calls, so several tests change the plan or the files between
 * them. Others act from inside the progress callback, which runs in the middle of the copy.
 */
#include "Collect/ShowCollector.h"
#include "Collect/CollectFixture.h"
#include "CueModel/MIDIParser.h"
#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/TemporaryJournal.h"
#include "Playback/ReferenceVideo.h"
#include "Show/LiveCardArtwork.h"
#include "Show/ShowPackage.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/TempDir.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace velmora::test;
using Category = ShowCollectionPlan::Category;
using Reference = ShowCollectionPlan::Reference;

namespace {

// Default options copy films, stems and artwork. Tests that leave something out pass three flags
// instead, the first of them for films.
const ShowCollectionOptions everything;

// Computes the expected digest apart from the collector, as lower-case hex, the form used in asset
// keys and in the names of media inside a package.
std::string sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Reports 1 TiB free (2 to the power of 40), so the real disk's free space does not decide a test.
std::int64_t plenty(const fs::path&) { return std::int64_t(1) << 40; }

// The result of one run. The show is set only when the collection succeeded; otherwise the error
// holds the message. The reports are in the order they came and are kept after a failure too, so a
// test can see how far the run got.
struct Outcome {
    std::optional<ShowProject> show;
    std::string error;
    bool cancelled = false;
    std::vector<std::pair<std::string, double>> reports;
};

// Runs one collection to its end and never lets a standard exception or an Error out, so that a
// test compares messages instead of catching. The optional callback gets the run's own
// cancellation and can cancel, or change files, in the middle of a copy.
Outcome collect(const ShowCollectionPlan& plan, const fs::path& destination,
            ShowCollector::CapacityFunction capacity = plenty,
            std::function<void(const std::string&, ShowCollectionCancellation&)> onProgress = {})
{
    Outcome run;
    ShowCollectionCancellation cancellation;
    try {
        run.show = ShowCollector::collect(plan, destination, cancellation, capacity, [&](const std::string& name, double fraction) {
            // Recorded before the callback runs, so the report on which a test cancels is itself
            // in the list.
            run.reports.emplace_back(name, fraction);
            if (onProgress)
                onProgress(name, cancellation);
        });
    } catch (const Error& error) {
        // Error is handled ahead of std::exception because it can tell whether the run was
        // cancelled.
        run.error = error.message();
        run.cancelled = error.isCancellation();
    } catch (const std::exception& error) {
        run.error = error.what();
    }
    return run;
}

// Nothing of a collection is left beside the destination: no package, no hidden work folder.
void expectNothingLeft(const fs::path& destination)
{
    // symlink_status does not follow links, so even a link that points nowhere would count as
    // something left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination))) << destination;
    EXPECT_TRUE(hiddenEntries(destination.parent_path()).empty());
}

// Returns the first asset of that category and name, or null. The pointer leads into the plan's
// own list and is good only until the plan is assigned again or its assets change.
const ShowCollectionPlan::Asset* assetOf(const ShowCollectionPlan& plan, Category category, const std::string& name)
{
    for (const auto& asset : plan.assets)
        if (asset.category == category && asset.name == name)
            return &asset;
    return nullptr;
}

} // namespace

TEST(ShowCollectorTest, ATwoActShowFromSeveralFoldersBecomesOnePackageThatStandsOnItsOwn)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    const ShowProject original = fixture.input.show;

    const ShowCollectionPlan plan = ShowCollector::plan(fixture.input, everything);
    EXPECT_TRUE(plan.canCollect());
    EXPECT_TRUE(plan.issues.empty());
    EXPECT_TRUE(plan.requiredArtwork);
    EXPECT_EQ(plan.linkedReferences, 0);
    EXPECT_EQ(plan.counts(), (std::map<Category, int>{{Category::midi, 3}, {Category::film, 2}, {Category::stem, 2},
                                                       {Category::artwork, 2}}));
    // The working cue is copied from memory, the others from their files.
    const auto* working = assetOf(plan, Category::midi, "1m2");
    ASSERT_TRUE(working);
    // The input holds bytes for just one cue, the working one, so the first entry of the map is
    // that cue's.
    EXPECT_EQ(working->data, fixture.input.midiData.begin()->second);
    EXPECT_EQ(working->bytes, std::int64_t(working->data->size()));
    const auto* imported = assetOf(plan, Category::artwork, "Title");
    ASSERT_TRUE(imported);
    // Artwork imported into the show has no file to be identified by, so its key is made from the
    // digest of its bytes.
    EXPECT_EQ(imported->key, "data:" + sha256(fixture.importedArtwork));

    const fs::path destination = dir.file("Out/Premiere Collected.velmoraproj");
    fs::create_directories(destination.parent_path());
    // Taken after planning and before copying, so the comparison below covers what the copy does
    // to the sources.
    const auto before = snapshotTree(dir.file("Media"));
    const Outcome run = collect(plan, destination);
    ASSERT_TRUE(run.show) << run.error;
    EXPECT_EQ(snapshotTree(dir.file("Media")), before) << "the original files are untouched";
    EXPECT_TRUE(hiddenEntries(destination.parent_path()).empty());

    // Progress: at most 0.99 until published, then one report of "" and 1.
    ASSERT_GE(run.reports.size(), 2u);
    EXPECT_EQ(run.reports.back(), (std::pair<std::string, double>("", 1.0)));
    // Leaves out the last report. A fraction of 1 is reserved for the published package, so a
    // progress bar cannot look finished while publishing may still fail.
    for (std::size_t i = 0; i + 1 < run.reports.size(); ++i) {
        EXPECT_LE(run.reports[i].second, 0.99);
        EXPECT_FALSE(run.reports[i].first.empty());
    }

    // The source show and every file of it could go away now: the package opens and reads alone.
    fs::rename(dir.file("Media"), dir.file("Gone"));
    // What collect returns must equal what is stored, so a caller can go on with the returned show
    // without reading the package.
    const ShowProject read = ShowPackage::read(destination);
    EXPECT_EQ(read, *run.show);
    EXPECT_EQ(read.schemaVersion, 8);
    EXPECT_EQ(read.name, original.name);
    auto inside = [&](const std::string& relative) { return ShowPackage::assetURL(relative, destination); };

    // MIDI: one file per cue revision, the bytes the application held or the file's.
    for (const ShowCue& cue : read.allCues()) {
        const fs::path file = inside("Cues/" + cue.midiFilename());
        const auto held = fixture.input.midiData.find(cue.id);
        // Bytes held in memory win over the file, which is older for the working cue. The recorded
        // paths still begin with the folder's old name, so the part below "Media" is taken and
        // looked up under "Gone".
        const std::string expected = held != fixture.input.midiData.end()
            ? held->second : readFile(dir.file("Gone") / fs::relative(fixture.input.midiURLs.at(cue.id), dir.file("Media")));
        EXPECT_EQ(readFile(file), expected) << cue.name;
        EXPECT_NO_THROW(MIDIParser{file});
    }
    // Both acts use the one copy of their equal films, named by its digest with the lower-case extension.
    const std::string filmBytes = readFile(dir.file("Gone/Reel 1/reel1.MOV"));
    for (const ShowAct& act : read.acts) {
        ASSERT_TRUE(act.video);
        EXPECT_EQ(act.video->storage, VideoStorage::embedded);
        EXPECT_EQ(act.video->relativePath, "Media/" + sha256(filmBytes) + ".mov");
        // The source path and the bookmark are emptied, so the collected show no longer points at
        // the original film.
        EXPECT_EQ(act.video->sourcePath, "");
        EXPECT_FALSE(act.video->bookmark);
        EXPECT_EQ(readFile(inside(*act.video->relativePath)), filmBytes);
    }
    const LiveShowSettings& live = *read.liveSettings;
    const LiveStem& click = live.stems.at(0);
    EXPECT_EQ(click.path, "");
    EXPECT_EQ(readFile(inside(*click.relativePath)), readFile(dir.file("Gone/Audio/click.wav")));
    EXPECT_TRUE(click.relativePath->starts_with("Audio/"));
    const LiveStem& guide = live.actAudio->find(read.acts[1].id)->stems.at(0);
    EXPECT_EQ(readFile(inside(*guide.relativePath)), readFile(dir.file("Gone/Audio/Act 2/guide.wav")));
    const LiveCardArtwork& linked = *live.items[0].artwork;
    EXPECT_EQ(linked.storage, VideoStorage::embedded);
    EXPECT_EQ(linked.relativePath, "Artwork/" + sha256(readFile(dir.file("Gone/Art/intermission.png"))) + ".png");
    EXPECT_EQ(readFile(inside(*linked.relativePath)), readFile(dir.file("Gone/Art/intermission.png")));
    const LiveCardArtwork& title = *live.items[1].artwork;
    // Imported bytes come without a file name, so there is no extension to take over and ".image"
    // is used.
    EXPECT_EQ(title.relativePath, "Artwork/" + sha256(fixture.importedArtwork) + ".image");
    // The bytes now lie in a file of the package and are no longer carried inside the show.
    EXPECT_FALSE(title.importedData);
    EXPECT_EQ(readFile(inside(*title.relativePath)), fixture.importedArtwork);

    // The application opens it as any show, its cues and the first act's film read from inside it.
    AppState app{false};
    ASSERT_TRUE(app.readShow(destination)) << app.loadError().value_or("");
    EXPECT_EQ(app.cueParsers.size(), 3u);
    for (const auto& [cue, url] : app.cueMIDIURLs)
        EXPECT_EQ(url.parent_path(), destination / "Cues");
    // The film resolves to the copy inside the package; the original's folder has been renamed and
    // could not serve.
    EXPECT_EQ(app.resolvedFilmURL(app.show()->acts[0]), inside(*read.acts[0].video->relativePath));
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.referenceVideo().isLoading(); }));
    EXPECT_FALSE(app.showMediaMessage());

    // Nothing else lies in the package.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(destination))
        files += entry.is_regular_file();
    // The show itself, 3 MIDI files, 1 film shared by both acts, 2 stems and 2 artwork files: 9 in
    // all.
    EXPECT_EQ(files, 1u + 3u + 1u + 2u + 2u);
}

TEST(ShowCollectorTest, PlanningSharesFilesAndReportsWhatCannotBeRead)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    ShowCollectionInput input = fixture.input;

    // Two cues of one MIDI revision with equal bytes share one file; different bytes conflict.
    std::vector<ShowCue*> cues;
    // Collected in act order: cues[0] is 1m1, cues[1] is the working cue 1m2 and cues[2] is 2m1.
    // The pointers lead into input.show, so changes through them alter the input that is planned.
    for (ShowAct& act : input.show.acts)
        for (ShowCue& cue : act.cues)
            cues.push_back(&cue);
    const Uuid revision = Uuid::random();
    cues[0]->midiRevision = revision;
    cues[2]->midiRevision = revision;
    // Both cues get the same bytes in memory, which take precedence over their files; on disk the
    // two files differ.
    input.midiData[cues[0]->id] = input.midiData[cues[2]->id] = collectMidiBytes(140);
    ShowCollectionPlan plan = ShowCollector::plan(input, everything);
    // Three cues need two files, as two of them share one.
    EXPECT_EQ(plan.counts().at(Category::midi), 2);
    // The shared asset lists a reference for each cue, in cue order, and both name the file after
    // the revision and not after the cue.
    EXPECT_EQ(plan.assets[0].references, (std::vector<Reference>{Reference::midi(cues[0]->id, revision.toString() + ".mid"),
                                                                  Reference::midi(cues[2]->id, revision.toString() + ".mid")}));
    input.midiData[cues[2]->id] = collectMidiBytes(141);
    plan = ShowCollector::plan(input, everything);
    EXPECT_FALSE(plan.canCollect());
    // An issue has an id of category, name and path, then a message, then whether it blocks the
    // collection. The path is the cue's file even though the bytes in conflict came from memory.
    EXPECT_EQ(plan.issues, (std::vector<ShowCollectionIssue>{
                               {"MIDI:2m1:" + input.midiURLs.at(cues[2]->id).string(),
                                "2m1: MIDI revision has conflicting source files.", true}}));
    EXPECT_EQ(plan.assets[0].references.size(), 1u) << "the first cue keeps its asset";

    // An empty MIDI file, and a cue with neither file nor bytes, cannot be collected.
    input = fixture.input;
    writeFile(input.midiURLs.at(cues[0]->id), "");
    // With no path to put into the id, the word "missing" takes its place.
    input.midiURLs.erase(cues[2]->id);
    plan = ShowCollector::plan(input, everything);
    EXPECT_EQ(plan.issues, (std::vector<ShowCollectionIssue>{
                               {"MIDI:1m1:" + input.midiURLs.at(cues[0]->id).string(), "1m1: File unavailable.", true},
                               {"MIDI:2m1:missing", "2m1: File unavailable.", true}}));

    // A film reached through a symbolic link is the same file as the film itself.
    input = fixture.input;
    fs::create_symlink(fixture.filmA, dir.file("alias.mov"));
    input.filmURLs[input.show.acts[1].id] = dir.file("alias.mov");
    plan = ShowCollector::plan(input, everything);
    // The asset keeps the name of the act that led to it first; the second act only adds a
    // reference.
    const auto* film = assetOf(plan, Category::film, "Act 1 \u00B7 reel1.MOV");
    ASSERT_TRUE(film);
    EXPECT_EQ(film->references, (std::vector<Reference>{Reference::film(input.show.acts[0].id),
                                                         Reference::film(input.show.acts[1].id)}));
    EXPECT_EQ(plan.counts().at(Category::film), 1);
}

TEST(ShowCollectorTest, ExcludedMediaStayLinkedAndCountOncePerFile)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    ShowCollectionInput input = fixture.input;
    // Both acts point at the same film; a third reference is a stem that is missing.
    input.filmURLs[input.show.acts[1].id] = fixture.filmA;
    // The stem is missing before planning, so the plan has to deal with a file that is left out
    // and cannot be read either.
    input.show.liveSettings->stems[0].path = dir.file("missing.wav").string();

    const ShowCollectionPlan plan = ShowCollector::plan(input, {false, false, false});
    EXPECT_TRUE(plan.canCollect()) << "a file left out may be missing";
    // The missing stem is still listed, but false as the last value means that it does not block.
    EXPECT_EQ(plan.issues, (std::vector<ShowCollectionIssue>{
                               {"Audio Stems:Click:" + dir.file("missing.wav").string(), "Click: File unavailable.", false}}));
    // The film (once), the two stems and the linked artwork stay outside; imported artwork is collected anyway.
    EXPECT_EQ(plan.linkedReferences, 4);
    EXPECT_EQ(plan.counts(), (std::map<Category, int>{{Category::midi, 3}, {Category::artwork, 1}}));
    EXPECT_TRUE(plan.requiredArtwork);
    EXPECT_TRUE(assetOf(plan, Category::artwork, "Title")->key.starts_with("data:"));
    // The plan's show is already rewritten for media left out: linked, with the path of the file
    // as resolved now. Act 2 therefore names the first film and not the one it was set up with.
    for (const ShowAct& act : plan.show.acts) {
        EXPECT_EQ(act.video->storage, VideoStorage::linked);
        EXPECT_EQ(act.video->sourcePath, fixture.filmA.string());
        ASSERT_TRUE(act.video->bookmark);
        // The bookmark is resolved again to show that it leads to the film and is not merely
        // present.
        EXPECT_EQ(Bookmark::resolve(QByteArray::fromStdString(*act.video->bookmark))->path.string(), fixture.filmA.string());
    }
    // The stem keeps its old path although nothing is there, so the collected show still tells
    // which file it wants.
    EXPECT_EQ(plan.show.liveSettings->stems[0].path, dir.file("missing.wav").string());
    EXPECT_FALSE(plan.show.liveSettings->stems[0].bookmark) << "no bookmark of a missing file";

    // The collected show then points at the outside files.
    const fs::path destination = dir.file("Linked.velmoraproj");
    const Outcome run = collect(plan, destination);
    ASSERT_TRUE(run.show) << run.error;
    EXPECT_EQ(run.show->acts[0].video->sourcePath, fixture.filmA.string());
    // The folder for films is not created when no film is copied.
    EXPECT_FALSE(fs::exists(destination / "Media"));
}

// A collected show collected again with its films left out: the films it holds stay where they are,
// linked by their place inside the first package, and the new package opens with them.
TEST(ShowCollectorTest, FilmsImportedIntoTheShowAndLeftOutStayLinkedInsideItsPackage)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    const fs::path first = dir.file("First.velmoraproj");
    // The first collection makes the source for the second: a show whose films lie inside its own
    // package.
    ASSERT_TRUE(collect(ShowCollector::plan(fixture.input, everything), first).show);

    AppState app{false};
    ASSERT_TRUE(app.readShow(first)) << app.loadError().value_or("");
    ASSERT_TRUE(runMainLoopUntil([&] { return !app.referenceVideo().isLoading(); }));
    const fs::path film = app.resolvedFilmURL(app.show()->acts[0]).value_or(fs::path());
    ASSERT_EQ(film.parent_path(), first / "Media");
    // Only the films are left out; stems and artwork are copied from the first package into the
    // second.
    const ShowCollectionPlan plan = ShowCollector::plan(app.collectionInput(), {false, true, true});
    EXPECT_TRUE(plan.issues.empty());
    EXPECT_EQ(plan.linkedReferences, 1); // both acts share the one film
    for (const ShowAct& act : plan.show.acts) {
        EXPECT_EQ(act.video->storage, VideoStorage::linked);
        // A relative path is looked up inside the package that holds the show. Kept here, it would
        // point into the second package, where there is no film, so it is replaced by the full
        // path in the first.
        EXPECT_FALSE(act.video->relativePath);
        EXPECT_EQ(act.video->sourcePath, film.string());
    }

    const fs::path second = dir.file("Second.velmoraproj");
    const Outcome run = collect(plan, second);
    ASSERT_TRUE(run.show) << run.error;
    EXPECT_FALSE(fs::exists(second / "Media"));
    AppState reopened{false};
    ASSERT_TRUE(reopened.readShow(second)) << reopened.loadError().value_or("");
    // Both acts of the reopened show must lead back to the one film in the first package.
    for (const ShowAct& act : reopened.show()->acts)
        EXPECT_EQ(reopened.resolvedFilmURL(act), film);
    ASSERT_TRUE(runMainLoopUntil([&] { return !reopened.referenceVideo().isLoading(); }));
    EXPECT_FALSE(reopened.showMediaMessage());
}

// Each kind of media (films, stems, card artwork), linked from outside or held inside the show's package, copied
// into the collection or left out: the collection, moved elsewhere, opens with every file, the copied ones inside
// it and the ones left out where they were. Artwork imported into the show and never saved is copied whatever
// the option says.
TEST(ShowCollectorTest, EveryKindOfMediaCopiedOrLeftOutOpensWithTheCollectionMovedElsewhere)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    const fs::path first = dir.file("First.velmoraproj");
    const Outcome held = collect(ShowCollector::plan(fixture.input, everything), first);
    ASSERT_TRUE(held.show) << held.error;
    AppState embedded{false};
    ASSERT_TRUE(embedded.readShow(first)) << embedded.loadError().value_or("");
    ASSERT_TRUE(runMainLoopUntil([&] { return !embedded.referenceVideo().isLoading(); }));

    // Where each file is in either source, by the name the show gives it, and what it holds.
    const auto inFirst = [&](const std::optional<std::string>& relative) {
        return ShowPackage::assetURL(relative.value_or(""), first);
    };
    const LiveShowSettings& heldLive = *held.show->liveSettings;
    // "Title" is absent because in this source it is only bytes in the show. It is copied whatever
    // the options say, so its place outside is never looked up.
    const std::map<std::string, fs::path> linkedFiles{{"reel1.MOV", fixture.filmA},
                                                      {"reel2.mov", fixture.filmB},
                                                      {"Click", fixture.stemShow},
                                                      {"Guide", fixture.stemAct},
                                                      {"Intermission", fixture.artworkFile}};
    // Both reels lead to the same file here, as the first package keeps equal films once.
    const std::map<std::string, fs::path> heldFiles{
        {"reel1.MOV", inFirst(held.show->acts[0].video->relativePath)},
        {"reel2.mov", inFirst(held.show->acts[1].video->relativePath)},
        {"Click", inFirst(heldLive.stems[0].relativePath)},
        {"Guide", inFirst(heldLive.actAudio->find(held.show->acts[1].id)->stems[0].relativePath)},
        {"Intermission", inFirst(heldLive.items[0].artwork->relativePath)},
        {"Title", inFirst(heldLive.items[1].artwork->relativePath)}};
    // The expected contents come from the original files for both sources, so a fault in the first
    // collection would show up as well.
    const std::map<std::string, std::string> bytes{{"reel1.MOV", readFile(fixture.filmA)},
                                                   {"reel2.mov", readFile(fixture.filmB)},
                                                   {"Click", readFile(fixture.stemShow)},
                                                   {"Guide", readFile(fixture.stemAct)},
                                                   {"Intermission", readFile(fixture.artworkFile)},
                                                   {"Title", fixture.importedArtwork}};

    struct Source {
        const char* what;
        ShowCollectionInput input;
        // Points to one of the two maps above, which outlive the loop.
        const std::map<std::string, fs::path>* files;
        bool titleImported; // "Title" is bytes held in the show, collected whatever the option
    };
    // Once collected, "Title" is an ordinary file of the first package. With that source it
    // follows the artwork option like the other card, hence false.
    const Source sources[] = {{"linked", fixture.input, &linkedFiles, true},
                              {"embedded", embedded.collectionInput(), &heldFiles, false}};
    fs::create_directories(dir.file("Elsewhere"));
    for (const Source& source : sources) {
        // All three options are switched together: two sources, each copied and left out, make
        // four collections.
        for (const bool copied : {true, false}) {
            const std::string name = std::string(source.what) + (copied ? " copied" : " left out");
            SCOPED_TRACE(name);
            const ShowCollectionPlan plan = ShowCollector::plan(source.input, {copied, copied, copied});
            ASSERT_TRUE(plan.canCollect());
            const Outcome run = collect(plan, dir.file(name + ".velmoraproj"));
            ASSERT_TRUE(run.show) << run.error;
            // The package is moved before it is opened, so anything stored as a full path to its
            // first place would fail to open.
            const fs::path moved = dir.file("Elsewhere/" + name + ".velmoraproj");
            fs::rename(dir.file(name + ".velmoraproj"), moved);

            AppState reopened{false};
            ASSERT_TRUE(reopened.readShow(moved)) << reopened.loadError().value_or("");
            ASSERT_TRUE(runMainLoopUntil([&] { return !reopened.referenceVideo().isLoading(); }));
            EXPECT_FALSE(reopened.showMediaMessage()) << *reopened.showMediaMessage();
            // A file is in the collection's folder for its kind when copied, with its place in the package stored;
            // else it is where the source has it, linked with no place in the package.
            const auto expectFile = [&](const std::string& what, const std::optional<fs::path>& url,
                                        const std::optional<std::string>& relativePath, const char* folder,
                                        bool alwaysCopied = false) {
                // An assertion in a lambda ends only the lambda, so the remaining files are still
                // checked.
                ASSERT_TRUE(url) << what;
                // Compared as a plain condition, so a mismatch does not print the contents of a
                // whole film.
                EXPECT_TRUE(readFile(*url) == bytes.at(what)) << what << " at " << *url;
                if (copied || alwaysCopied) {
                    EXPECT_EQ(url->parent_path(), moved / folder) << what;
                    EXPECT_TRUE(relativePath) << what;
                } else {
                    EXPECT_EQ(*url, source.files->at(what)) << what;
                    EXPECT_FALSE(relativePath) << what;
                }
            };
            const ShowProject& show = *reopened.show();
            for (const ShowAct& act : show.acts) {
                expectFile(act.video->name, reopened.resolvedFilmURL(act), act.video->relativePath, "Media");
                EXPECT_EQ(act.video->storage, copied ? VideoStorage::embedded : VideoStorage::linked);
            }
            std::vector<std::string> stems;
            for (const LiveStem& stem : show.liveSettings->allStems()) {
                stems.push_back(stem.name);
                expectFile(stem.name, stem.resolvedURL(moved), stem.relativePath, "Audio");
            }
            // Show-wide stems come before those of the acts. Comparing the full list also catches
            // a stem that was dropped and so never reached expectFile.
            EXPECT_EQ(stems, (std::vector<std::string>{"Click", "Guide"}));
            std::vector<std::string> cards;
            for (const LiveRunItem& item : show.liveSettings->items) {
                ASSERT_TRUE(item.artwork);
                const LiveCardArtwork& artwork = *item.artwork;
                cards.push_back(artwork.name);
                const fs::path url = artwork.resolvedURL(moved);
                // Only the linked source holds this image as unsaved bytes, so only there does it
                // ignore the option.
                const bool alwaysCopied = artwork.name == "Title" && source.titleImported;
                expectFile(artwork.name, url, artwork.relativePath, "Artwork", alwaysCopied);
                EXPECT_EQ(artwork.storage, copied || alwaysCopied ? VideoStorage::embedded : VideoStorage::linked);
                // The artwork must also decode as an image, whether it was copied or left where it
                // was.
                EXPECT_FALSE(LiveCardArtwork::decode(readFile(url)).isNull()) << artwork.name;
            }
            EXPECT_EQ(cards, (std::vector<std::string>{"Intermission", "Title"}));
        }
    }
}

// Every file of the package, copied from its source or written from memory, is flushed to disk
// before the package is published.
TEST(ShowCollectorTest, EveryCollectedFileReachesTheDiskBeforeThePackageIsPublished)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    const ShowCollectionPlan plan = ShowCollector::plan(fixture.input, everything);
    std::vector<std::string> synced;
    // The hook sees the steps of file writing. Files are flushed under a name ending in
    // ".partial", so this filter picks the collected files and passes over other writes.
    FileSystem::testing::setWriteHook([&](std::string_view step, const fs::path& path) {
        if (step == "sync" && path.extension() == ".partial")
            synced.push_back(path.filename().string());
    });
    const Outcome run = collect(plan, dir.file("Synced.velmoraproj"));
    // The hook refers to the local list, so it is removed right after the run and before anything
    // can end the test early.
    FileSystem::testing::setWriteHook({});
    ASSERT_TRUE(run.show) << run.error;
    // One flush for each planned asset: 3 MIDI files, 2 films, 2 stems and 2 artwork files make 9.
    // The equal films count twice here because each is copied before the package keeps one of
    // them.
    EXPECT_EQ(synced.size(), plan.assets.size());
    EXPECT_EQ(std::set<std::string>(synced.begin(), synced.end()).size(), synced.size()) << "each file once";
}

TEST(ShowCollectorTest, PlanDetailsFollowTheShow)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));

    // A show that is not valid is refused before any file is looked at.
    ShowCollectionInput invalid = fixture.input;
    invalid.show.acts[0].frameRate = 26;
    // Without its MIDI paths the show would also have unavailable files. The message about invalid
    // settings shows that the show itself is judged first.
    invalid.midiURLs.clear();
    try {
        ShowCollector::plan(invalid, everything);
        ADD_FAILURE() << "an invalid show was planned";
    } catch (const ShowCollectionFailure& failure) {
        EXPECT_EQ(failure.message, "Resolve the show\u2019s invalid cue settings before collecting it.");
    }

    // Act stems are listed by the text of their act's id, not in act order.
    ShowCollectionInput input = fixture.input;
    LiveActAudio first;
    LiveStem extra;
    extra.name = "Extra";
    extra.path = fixture.stemShow.string();
    first.stems = {extra};
    // An id that starts with zeros sorts before the second act's. It belongs to no act of the
    // show, and its stem is planned all the same.
    Uuid low = Uuid::fromString("00000000-0000-4000-8000-000000000000").value();
    input.show.liveSettings->actAudio->set(low, first);
    ShowCollectionPlan plan = ShowCollector::plan(input, everything);
    std::vector<Reference> stems;
    // Flattens the references in asset order, so the comparison checks both the order of the files
    // and the references gathered under each.
    for (const auto& asset : plan.assets)
        if (asset.category == Category::stem)
            for (const Reference& reference : asset.references)
                stems.push_back(reference);
    // The show-wide "Click" and the low act's "Extra" are one file, listed before the second act's stem.
    EXPECT_EQ(stems, (std::vector<Reference>{Reference::stem(std::nullopt, 0), Reference::stem(low, 0),
                                              Reference::stem(input.show.acts[1].id, 0)}));

    // Without films, stems or artwork only MIDI is planned; the estimate is the files plus the compact show.
    ShowCollectionInput bare = fixture.input;
    for (ShowAct& act : bare.show.acts)
        act.video.reset();
    bare.show.liveSettings.reset();
    plan = ShowCollector::plan(bare, everything);
    EXPECT_EQ(plan.counts(), (std::map<Category, int>{{Category::midi, 3}}));
    std::int64_t files = 0;
    for (const auto& asset : plan.assets)
        files += asset.bytes;
    // The estimate counts the show as compact JSON, the form that dump() gives without an indent.
    EXPECT_EQ(plan.estimatedBytes(), files + std::int64_t(plan.show.toJSON().dump().size()));
    ShowCollectionPlan empty;
    // With no assets the counts hold no entry at all, not entries of 0, and the estimate is the
    // size of the show alone.
    empty.show = bare.show;
    EXPECT_TRUE(empty.counts().empty());
    EXPECT_EQ(empty.estimatedBytes(), std::int64_t(bare.show.toJSON().dump().size()));

    for (Category category : {Category::midi, Category::film, Category::stem, Category::artwork})
        EXPECT_EQ(ShowCollectionPlan::categoryFromString(ShowCollectionPlan::toString(category)), category);
    // A name has to match exactly; an unknown one gives no category and does not fall back to some
    // default.
    EXPECT_FALSE(ShowCollectionPlan::categoryFromString("films"));
}

TEST(ShowCollectorTest, RefusalsLeaveNothingBehind)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    const ShowCollectionPlan plan = ShowCollector::plan(fixture.input, everything);
    const std::int64_t estimate = plan.estimatedBytes();
    fs::create_directories(dir.file("Source.velmoraproj"));
    fs::create_symlink(dir.file("Source.velmoraproj"), dir.file("Alias.velmoraproj"));
    ShowCollectionPlan fromPackage = plan;
    // The source package is named through a link while the destination below names the real
    // folder, so comparing the two texts would not show that one lies inside the other.
    fromPackage.sourcePackage = dir.file("Alias.velmoraproj");
    // A package that was moved away, named through a linked folder.
    fs::create_directories(dir.file("Real"));
    fs::create_symlink(dir.file("Real"), dir.file("Linked"));
    ShowCollectionPlan fromMovedPackage = plan;
    // Nothing exists at this path, so it cannot be resolved as a whole; the link in its parent
    // folder has to be followed for it to match "Real/Moved.velmoraproj".
    fromMovedPackage.sourcePackage = dir.file("Linked/Moved.velmoraproj");
    // Planning succeeds although the film is missing. The plan carries a blocking issue, and it is
    // collect that refuses it.
    ShowCollectionPlan missingFilm = ShowCollector::plan([&] {
        ShowCollectionInput input = fixture.input;
        input.filmURLs[input.show.acts[0].id] = dir.file("Nowhere/reel.mov");
        return input;
    }(), everything);
    fs::create_directories(dir.file("Out"));
    writeFile(dir.file("Out/Taken.velmoraproj"), "x");

    struct Case {
        const char* what;
        const ShowCollectionPlan* plan;
        fs::path destination;
        std::int64_t free;
        std::string message;
    };
    const std::string noSpace = "There is not enough space to collect this show. Choose another destination.";
    // Cases that are not about space report the largest possible free size, so a lack of space
    // cannot be the reason for their refusal. The last case has the reserve plus the estimate less
    // 1 byte, the largest amount that is still too little.
    const Case cases[] = {
        {"missing film", &missingFilm, dir.file("Out/A.velmoraproj"), INT64_MAX,
         "Relink the unavailable files before collecting the show."},
        {"exists", &plan, dir.file("Out/Taken.velmoraproj"), INT64_MAX,
         "A project already exists at this location. Choose a new name."},
        {"the source package through a link", &fromMovedPackage, dir.file("Real/Moved.velmoraproj"), INT64_MAX,
         "Choose a destination outside the working project."},
        {"inside the source", &fromPackage, dir.file("Source.velmoraproj/Inner.velmoraproj"), INT64_MAX,
         "Choose a destination outside the working project."},
        {"only the reserve free", &plan, dir.file("Out/B.velmoraproj"), ShowCollector::reservedBytes, noSpace},
        {"one byte short", &plan, dir.file("Out/C.velmoraproj"), ShowCollector::reservedBytes + estimate - 1, noSpace},
    };
    for (const Case& c : cases) {
        const auto free = c.free;
        const Outcome run = collect(*c.plan, c.destination, [free](const fs::path&) { return free; });
        EXPECT_EQ(run.error, c.message) << c.what;
        EXPECT_FALSE(run.show) << c.what;
        // "Taken" was there before the run and must stay, so it is left out here and its content
        // is checked after the loop.
        if (c.destination.filename() != "Taken.velmoraproj")
            expectNothingLeft(c.destination);
    }
    EXPECT_EQ(readFile(dir.file("Out/Taken.velmoraproj")), "x");
    // The refused destination inside the source package left no folder or file there.
    EXPECT_TRUE(fs::is_empty(dir.file("Source.velmoraproj")));

    // A folder made at the destination while the files are copied is never replaced by the package.
    const fs::path late = dir.file("Out/Late.velmoraproj");
    // The folder appears after the check for an existing project has passed, so only publishing
    // can notice it. The callback runs for each report, and create_directory does nothing when the
    // folder is already there.
    const Outcome raced = collect(plan, late, plenty, [&](const std::string&, ShowCollectionCancellation&) {
        fs::create_directory(late);
    });
    EXPECT_NE(raced.error.find("already exists"), std::string::npos) << raced.error;
    EXPECT_FALSE(raced.show);
    EXPECT_TRUE(fs::is_directory(late) && fs::is_empty(late));
    EXPECT_TRUE(hiddenEntries(late.parent_path()).empty());

    // A destination without the package extension is an invalid file name.
    ShowCollectionCancellation cancellation;
    // The destination has an extension of its own, but not the one of a package, and is refused
    // with an error code and not a message.
    EXPECT_EQ(errorCode([&] { ShowCollector::collect(plan, dir.file("Out/D.folder"), cancellation, plenty, {}); }),
              Error::FileCode::writeInvalidFileName);

    // Exactly the estimate beyond the reserve is enough; a sibling whose name starts like the source is fine.
    const Outcome enough = collect(fromPackage, dir.file("Source.velmoraproj Copy.velmoraproj"),
                               [&](const fs::path&) { return ShowCollector::reservedBytes + estimate; });
    EXPECT_TRUE(enough.show) << enough.error;
}

TEST(ShowCollectorTest, FilesThatChangeOrStopBeingMediaAreNotPublished)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    fs::create_directories(dir.file("Out"));

    // A stem edited after planning is refused before its copy starts.
    ShowCollectionPlan plan = ShowCollector::plan(fixture.input, everything);
    // One sample more than was planned makes the file 2 bytes longer.
    writeStem(fixture.stemShow, 4801);
    Outcome run = collect(plan, dir.file("Out/Edited.velmoraproj"));
    EXPECT_EQ(run.error, "Click changed. Close Collect Show and try again.");
    expectNothingLeft(dir.file("Out/Edited.velmoraproj"));

    // A film path that names something other than a film is not carried into the package.
    ShowCollectionInput input = fixture.input;
    // The name ends in ".mov" but the content is plain text, so the extension alone would let it
    // through. Planning accepts it and the copy refuses it.
    writeFile(dir.file("notes.mov"), std::string(4096, 'n'));
    input.filmURLs[input.show.acts[0].id] = dir.file("notes.mov");
    run = collect(ShowCollector::plan(input, everything), dir.file("Out/Notes.velmoraproj"));
    EXPECT_EQ(run.error, "Act 1 \u00B7 reel1.MOV is not a film. Relink it, then collect the show again.");
    expectNothingLeft(dir.file("Out/Notes.velmoraproj"));

    // A stem of several chunks that grows, or is cut short, while it is copied.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string message;
    };
    const fs::path big = dir.file("Media/Audio/long.wav");
    const Case cases[] = {
        {"grows", [&] { std::ofstream(big, std::ios::app | std::ios::binary) << std::string(2 << 20, 'x'); },
         "Long grew while copying. No collection was published."},
        {"shrinks", [&] { fs::resize_file(big, 1 << 20); }, "Long changed while copying. No collection was published."},
        {"rewritten with the same size",
         [&] {
             // Opened for reading and writing, the file is not truncated, so 4096 bytes at its
             // start are replaced and its size stays the same. A check of the size alone would
             // miss this.
             std::fstream file(big, std::ios::in | std::ios::out | std::ios::binary);
             file << std::string(4096, 'r');
         },
         "Long changed while copying. No collection was published."},
    };
    for (const Case& c : cases) {
        // Written anew for each case, as the case before it changed the file. At 2 bytes a sample
        // it holds 2.8 million bytes of audio.
        writeStem(big, 1'400'000); // about 2.7 MiB
        input = fixture.input;
        // The stem gets a name of its own, by which the callback recognizes its reports.
        input.show.liveSettings->stems[0].name = "Long";
        input.show.liveSettings->stems[0].path = big.string();
        plan = ShowCollector::plan(input, everything);
        bool changed = false;
        const fs::path destination = dir.file(std::string("Out/") + c.what + ".velmoraproj");
        run = collect(plan, destination, plenty, [&](const std::string& name, ShowCollectionCancellation&) {
            // The change is made once, at the first report of this file. A large file brings
            // several reports, and repeating the change would make a different case of it.
            if (name == "Long" && !changed) {
                changed = true;
                c.change();
            }
        });
        EXPECT_EQ(run.error, c.message) << c.what;
        expectNothingLeft(destination);
    }
}

TEST(ShowCollectorTest, ACancelHalfwayStopsAfterTheCurrentChunkAndRemovesEverything)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    ShowCollectionInput input = fixture.input;
    const fs::path big = dir.file("Media/Audio/long.wav");
    // The stem has to be large enough for the first report to come while part of it is still to be
    // copied.
    writeStem(big, 1'400'000);
    input.show.liveSettings->stems[0].name = "Long";
    input.show.liveSettings->stems[0].path = big.string();
    const ShowCollectionPlan plan = ShowCollector::plan(input, everything);
    const fs::path destination = dir.file("Cancelled.velmoraproj");

    bool requested = false;
    const Outcome run = collect(plan, destination, plenty, [&](const std::string& name, ShowCollectionCancellation& cancellation) {
        if (name == "Long" && !requested) {
            requested = true;
            // The request is made inside the progress report; the copy goes on from there and ends
            // with a cancellation instead of a show.
            cancellation.request();
        }
    });
    EXPECT_TRUE(run.cancelled) << run.error;
    ASSERT_FALSE(run.reports.empty());
    // Other files stand after this stem in the plan, so its name in the last report shows that the
    // copy went no further.
    EXPECT_EQ(run.reports.back().first, "Long") << "no later file is started";
    expectNothingLeft(destination);
}

TEST(ShowCollectorTest, ACancelAfterTheLastFileIsCopiedStillPublishesNothing)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    ShowCollectionPlan plan = ShowCollector::plan(fixture.input, everything);
    // A cue held in memory copied last: its report is the last one before the package is read back.
    std::stable_partition(plan.assets.begin(), plan.assets.end(), [](const auto& asset) { return !asset.data; });
    // The reordering puts assets with bytes in memory behind those copied from files. This makes
    // sure that one of them really is last.
    ASSERT_TRUE(plan.assets.back().data);
    const std::string last = plan.assets.back().name;
    const fs::path destination = dir.file("Late cancel.velmoraproj");
    const Outcome run = collect(plan, destination, plenty, [&](const std::string& name, ShowCollectionCancellation& cancellation) {
        // All files are copied when this name is reported, so the cancel can only be noticed in
        // the steps before publishing. The last report being this one shows that the closing
        // report of 1 never came.
        if (name == last)
            cancellation.request();
    });
    EXPECT_TRUE(run.cancelled) << run.error;
    ASSERT_FALSE(run.reports.empty());
    EXPECT_EQ(run.reports.back().first, last);
    expectNothingLeft(destination);
}

TEST(ShowCollectorTest, PackageNamesKeepOnlyASafeShortExtension)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    ShowCollectionInput input = fixture.input;
    // Films, cards and act stems are taken away so that the four stems below are the only media
    // besides the MIDI files.
    for (ShowAct& act : input.show.acts)
        act.video.reset();
    input.show.liveSettings->items.clear();
    input.show.liveSettings->actAudio.reset();
    // The extension is put in lower case, keeps only plain letters here and is cut to 12
    // characters. "w-a_v" with an accented letter behind it becomes "wav", and the 16 letters of
    // the last name end at "l".
    const std::pair<const char*, const char*> names[] = {
        {"plain", ""}, {"loud.WAV", ".wav"}, {"odd.w-a_v\u00E9", ".wav"}, {"long.abcdefghijklmnop", ".abcdefghijkl"}};
    std::vector<LiveStem> stems;
    std::int16_t first = 1;
    for (const auto& [name, _] : names) {
        // The stems start at 4, 7, 10 and 13, so their contents differ. With equal bytes they
        // would share a digest, and the names could not be told apart by it.
        writeStem(dir.file(std::string("Stems/") + name), 480, first += 3);
        LiveStem stem;
        stem.name = name;
        stem.path = dir.file(std::string("Stems/") + name).string();
        stems.push_back(stem);
    }
    input.show.liveSettings->stems = stems;
    const Outcome run = collect(ShowCollector::plan(input, everything), dir.file("Names.velmoraproj"));
    ASSERT_TRUE(run.show) << run.error;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        const std::string digest = sha256(readFile(stems[i].path));
        EXPECT_EQ(run.show->liveSettings->stems[i].relativePath, "Audio/" + digest + names[i].second) << names[i].first;
    }
}

// A file without a name is reported like any other, the first report of a collection included.
TEST(ShowCollectorTest, AFirstFileWithoutANameIsReported)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    ShowCollectionPlan plan = ShowCollector::plan(fixture.input, everything);
    ASSERT_FALSE(plan.assets.empty());
    // Cleared in the plan itself, since the fixture gives all of its files a name.
    plan.assets.front().name.clear();
    const Outcome run = collect(plan, dir.file("Unnamed.velmoraproj"));
    ASSERT_TRUE(run.show) << run.error;
    ASSERT_FALSE(run.reports.empty());
    // The closing report has an empty name as well, so the check has to look at the first one. Had
    // the unnamed file been skipped, the next file's name would stand here.
    EXPECT_EQ(run.reports.front().first, "");
}

// A collection killed halfway leaves its hidden work folder; the next collection beside it removes it, never one
// that is still running.
TEST(ShowCollectorTest, AKilledCollectionsWorkFolderGoesWithTheNextCollectionThere)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    const ShowCollectionPlan plan = ShowCollector::plan(fixture.input, everything);
    // Runs the collection in a child that halts at its first step on a path inside a work folder.
    // Halted but not ended, it stands for a collection that is still running.
    const auto child = stopAtStep(
        [](std::string_view, const fs::path& path) { return path.string().find("/.Velmora-Collect-") != std::string::npos; },
        [&] { collect(plan, dir.file("Killed.velmoraproj")); });
    ASSERT_TRUE(child->stopped());
    const std::vector<std::string> left = hiddenEntries(dir.path());
    ASSERT_FALSE(left.empty());

    // Collects into the same folder while the child is halted, so this run meets the other one's
    // work folder and must leave it alone.
    const Outcome meanwhile = collect(plan, dir.file("Meanwhile.velmoraproj"));
    ASSERT_TRUE(meanwhile.show) << meanwhile.error;
    EXPECT_EQ(hiddenEntries(dir.path()), left) << "the running collection's folder stays";
    child->kill();
    // The child is dead now, so the same folder counts as abandoned and the next collection
    // removes it together with its own.
    ASSERT_TRUE(collect(plan, dir.file("After.velmoraproj")).show);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

// A collection killed while it copies leaves its hidden, half-copied package beside the destination; the next
// launch removes it through the journal of temporaries, and never the package of a collection still running.
TEST(ShowCollectorTest, ALaunchRemovesTheHalfCopiedPackageOfAKilledCollection)
{
    TempDir dir;
    TwoActShow fixture(dir.file("Media"));
    const ShowCollectionPlan plan = ShowCollector::plan(fixture.input, everything);
    fs::create_directory(dir.file("Temporaries"));
    // Sets the journal's folder for this test and resets it on any way out, a failed assertion
    // included. It has to exist before the children start, so that their temporaries are recorded
    // there.
    struct Journal {
        explicit Journal(const fs::path& folder) { TemporaryJournal::setFolder(folder); }
        ~Journal() { TemporaryJournal::setFolder(std::nullopt); }
    } const journal(dir.file("Temporaries"));
    // Each stopped once the first file copied into its package is being flushed.
    const auto collectingInto = [&](const fs::path& folder) {
        fs::create_directory(folder);
        return stopAtStep(
            [&](std::string_view step, const fs::path& path) {
                // The ".partial" file lies directly in the hidden package, and that lies in the
                // given folder, hence two steps up. Flushes elsewhere do not halt the child.
                return step == "sync" && path.extension() == ".partial"
                    && path.parent_path().parent_path() == folder;
            },
            [&] { collect(plan, folder / "Show.velmoraproj"); });
    };
    const auto killed = collectingInto(dir.file("Killed"));
    const auto running = collectingInto(dir.file("Running"));
    ASSERT_TRUE(killed->stopped());
    ASSERT_TRUE(running->stopped());
    // Only one of the two is killed. The other stays halted, so the same cleanup meets an
    // abandoned package and one in use.
    killed->kill();
    for (const char* folder : {"Killed", "Running"}) {
        const std::vector<std::string> left = hiddenEntries(dir.file(folder));
        ASSERT_EQ(left.size(), 1u) << folder;
        // The hidden package must already hold a file; otherwise the cleanup would be tested on an
        // empty folder only.
        EXPECT_FALSE(folderEntries(dir.file(folder) / left[0]).empty()) << folder << ": a file half copied";
    }

    // Stands for the next launch of the application.
    TemporaryJournal::removeAbandoned();
    EXPECT_TRUE(folderEntries(dir.file("Killed")).empty());
    EXPECT_EQ(hiddenEntries(dir.file("Running")).size(), 1u);
    running->kill();
    // Nothing changed for the second package except that its process has ended, and that alone
    // makes it abandoned.
    TemporaryJournal::removeAbandoned();
    EXPECT_TRUE(folderEntries(dir.file("Running")).empty());
}
