// How the stored click choices become the clicks and the file of a click delivery.

#include "ExportWorkflow/ExportDelivery.h"

#include "Export/ExportError.h"
#include "ExportWorkflow/ExportCancelFlag.h"
#include "Platform/Error.h"
#include "Project/VelmoraProject.h"
#include "Support/CueFixtures.h"
#include "Support/DiskFaults.h"
#include "Support/TempDir.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

using namespace velmora::test;

TEST(ExportDelivery, EveryClickPresetWritesItsOwnFormat)
{
    struct Case { const char* preset; std::int64_t rate; int bits; std::int64_t channels; };
    for (const Case c : {Case{"preset44_16_stereo", 44100, 16, 2}, Case{"preset48_16_mono", 48000, 16, 1},
                         Case{"preset48_24_stereo", 48000, 24, 2}, Case{"", 48000, 24, 2}, Case{"preset96", 48000, 24, 2}}) {
        SCOPED_TRACE(c.preset);
        ShowExportSettings settings;
        settings.clickPreset = c.preset;
        const auto format = ExportDelivery::clickFormat(settings);
        EXPECT_EQ(format.sampleRate, c.rate);
        EXPECT_EQ(format.bitDepth, c.bits);
        EXPECT_EQ(format.channels, c.channels);
    }
}

// A cue of two bars of 4/4 at 120 bpm (4 s), written into a file that starts 1 s before it.
TEST(ExportDelivery, CueClicksFollowTheLeadInAndAccentDownbeatsOnlyWhenAsked)
{
    const auto parser = parsedCue(plainCueMidi({.quarterNotes = 8}));
    for (const std::optional<bool> accent : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
        SCOPED_TRACE(accent ? (*accent ? "accented" : "not accented") : "accented by default");
        VelmoraProject project;
        project.accentDownbeat = accent;
        const auto events = ExportDelivery::cueClicks(project, *parser, 4, std::nullopt, 1);
        ASSERT_EQ(events.size(), 8u);
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_DOUBLE_EQ(events[i].time, 1 + 0.5 * static_cast<double>(i)) << i;
            EXPECT_EQ(events[i].isDownbeat, accent.value_or(true) && i % 4 == 0) << i;
            ASSERT_TRUE(events[i].endTime) << i;
            EXPECT_DOUBLE_EQ(*events[i].endTime, 5) << i; // the cue's end, in the file's time
        }
    }
}

// A cancel that comes after the last block is written, while the time reference goes in, still
// leaves the destination as it was and nothing beside it.
TEST(ExportDelivery, ACancelInTheLastMomentOfAClickDeliveryKeepsTheOldFile)
{
    TempDir dir;
    const auto destination = dir.file("Cue_Click.wav");
    writeFile(destination, "old take");
    ExportCancelFlag cancel;
    int replaced = 0;
    // The first replace puts the finished schedule in place for its time reference: every block is written.
    FileSystem::testing::setWriteHook([&](std::string_view step, const std::filesystem::path&) {
        if (step == "replace" && ++replaced == 1)
            cancel.setValue(true);
    });
    bool cancelled = false;
    try {
        ExportDelivery::writeClickTrack({{0.1, true, 1, {}}}, 1.0, {}, 3600.0, destination, {}, cancel);
    } catch (const Error& error) {
        cancelled = error.isCancellation();
    }
    FileSystem::testing::setWriteHook({});
    EXPECT_EQ(replaced, 1);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(readFile(destination), "old take");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"Cue_Click.wav"});

    // Without a cancel the same delivery takes the destination's place.
    ExportDelivery::writeClickTrack({{0.1, true, 1, {}}}, 1.0, {}, 3600.0, destination, {}, ExportCancelFlag());
    EXPECT_EQ(readPcmWav(destination).sampleRate, 48000);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"Cue_Click.wav"});
}

// What an export thread throws reaches the user as its cause: a computer out of memory is said so,
// naming the film being made, where the encoder's refusal of the settings would mislead.
TEST(ExportDeliveryFailure, LackOfMemoryAndThreadsAreToldOfTheExport)
{
    const std::filesystem::path film = "/Exports/Reel 1 Overlays.mov";
    const std::string memory = "The export \u201CReel 1 Overlays.mov\u201D could not be made because the computer ran out "
                               "of memory. Quit some other apps, then try again.";
    const Error refused(Error::Domain::exportEngine, 1, "The video encoder could not be initialized for these export settings.");
    struct Case {
        const char* what;
        std::exception_ptr thrown;
        std::string message;
    };
    const std::vector<Case> cases{
        {"encoder without memory", std::make_exception_ptr(ExportErrors::outOfMemory()), memory},
        {"allocation", std::make_exception_ptr(std::bad_alloc()), memory},
        {"thread without memory", std::make_exception_ptr(std::system_error(ENOMEM, std::generic_category())), memory},
        {"no thread", std::make_exception_ptr(std::system_error(EAGAIN, std::generic_category())),
         "The export \u201CReel 1 Overlays.mov\u201D could not start because the computer would not start another thread "
         "for it. Quit some other apps or wait for other exports to finish, then try again."},
        {"settings refused", std::make_exception_ptr(refused), refused.message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExportDelivery::failure(c.thrown, film).message(), c.message);
    }
}
