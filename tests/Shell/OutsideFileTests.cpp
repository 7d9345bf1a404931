// Files named from outside the app: every road (the command line, a "file:" URL, a second launch,
// a drop) reaches the file whose bytes the user named, whatever the name's encoding.
#include "Platform/OutsidePath.h"
#include "Shell/AppDelegate.h"
#include "Shell/InstanceChannel.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/MainWindowDocumentActions.h"

#include <QApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using velmora::test::MidiBuilder;
using velmora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// One file name under test. The label goes into failure messages, since the bytes themselves may
// not be printable text.
struct Name {
    const char* what;
    std::string bytes;
};

// ASCII, UTF-8, Latin-1 (0xE9), Shift-JIS (its second byte 0x5C is a backslash in ASCII), spaces,
// and percent signs that are part of the name, not escapes.
const Name names[] = {
    {"ASCII", "Cue"},
    {"UTF-8", "Caf\xC3\xA9"},
    {"Latin-1", "Caf\xE9"},
    {"Shift-JIS", "\x83\x5C\x8E\x9A"},
    {"spaces", "Reel 2 Mix "},
    {"percent signs", "100% Done %41%"},
};

// The URL a file manager writes for `path`: every byte but letters, digits and "/" escaped, in lower case.
std::string managerURL(const fs::path& path)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string url = "file://";
    for (const char c : path.native()) {
        // A plain char may be negative for bytes from 0x80 up, which std::isalnum does not accept
        // and which would spoil the shift below.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/') {
            url += c;
        } else {
            url += '%';
            // The high half of the byte comes first: 0xE9 gives 14 and 9, written "%e9". A percent
            // sign in the name becomes "%25", so it cannot be mistaken for an escape.
            url += hex[byte >> 4];
            url += hex[byte & 0xF];
        }
    }
    return url;
}

// Runs a raw URI list through the window's own drop parsing and returns one answer for each entry,
// in order. An entry that offers no file stays as nullopt, so positions still match.
std::vector<std::optional<fs::path>> dropped(const QByteArray& uriList)
{
    QMimeData data;
    data.setData("text/uri-list", uriList);
    std::vector<std::optional<fs::path>> paths;
    for (const DropItem& item : MainWindowDocumentActions::dropItems(data)) {
        std::optional<fs::path> answer;
        // The callback writes to a local variable that is read right after the call, so this
        // helper relies on the answer arriving before loadFileURL returns.
        if (item.hasFileURL)
            item.loadFileURL([&](std::optional<fs::path> path) { answer = std::move(path); });
        paths.push_back(answer);
    }
    return paths;
}

// Gives a path only when there is exactly one URL. None or several give nullopt, so a lost or
// split argument fails the caller's check.
std::optional<fs::path> only(const std::vector<QUrl>& urls)
{
    return urls.size() == 1 ? OutsidePath::fromURL(urls.front()) : std::nullopt;
}

class OutsideFileTest : public ::testing::Test {
protected:
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    velmora::test::ScopedUserInteraction ui;
};

} // namespace

TEST_F(OutsideFileTest, EveryRoadReachesTheFileOfTheBytesNamed)
{
    InstanceChannel running;
    // The socket lies in the test's temporary folder, so the test talks to its own channel and not
    // to an instance running on the desktop.
    ASSERT_TRUE(running.listen(QString::fromStdString(dir.file("velmora.socket").string())));
    // The spy has to be in place before anything is forwarded, because it records only signals
    // sent after it was made.
    QSignalSpy received(&running, &InstanceChannel::received);

    for (const Name& name : names) {
        SCOPED_TRACE(name.what);
        // The folder carries the same bytes as the file, so the encoding must survive in the
        // middle of the path as well as at its end.
        const fs::path folder = dir.path() / name.bytes;
        const fs::path file = folder / (name.bytes + ".velmoraproj");
        // The project is created as a folder, which is enough for the existence checks.
        fs::create_directories(file);
        ASSERT_TRUE(fs::exists(file));

        const std::string typed = name.bytes + ".velmoraproj";
        struct Road {
            const char* what;
            std::optional<fs::path> path;
        };
        // The second argument is the folder that relative names start from. The absolute path and
        // the URL are given "/elsewhere", so they come out right only if that folder is ignored.
        std::vector<Road> roads{
            {"relative argument", only(AppDelegate::urlsFromArguments({typed}, folder))},
            {"absolute argument", only(AppDelegate::urlsFromArguments({file.native()}, "/elsewhere"))},
            {"file URL argument", only(AppDelegate::urlsFromArguments({managerURL(file)}, "/elsewhere"))},
            {"dropped URL", dropped(QByteArray::fromStdString(managerURL(file) + "\r\n")).at(0)},
        };
        // A second launch in the folder of the file, received by an instance started elsewhere.
        ASSERT_TRUE(InstanceChannel::forward(
            AppDelegate::forwardedArguments(AppDelegate::urlsFromArguments({typed}, folder)),
            QString::fromStdString(dir.file("velmora.socket").string())));
        ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return !received.isEmpty(); }));
        // Taking the message out leaves the spy empty. Otherwise the wait for the next name would
        // end at once on this one.
        roads.push_back(
            {"second launch", only(AppDelegate::urlsFromForwardedArguments(received.takeFirst()[0].toStringList()))});

        for (const Road& road : roads) {
            ASSERT_TRUE(road.path) << road.what;
            // Compares the native strings byte for byte, so a name that was converted on the way
            // fails even if it looks the same on screen.
            EXPECT_EQ(road.path->native(), file.native()) << road.what;
            EXPECT_TRUE(fs::exists(*road.path)) << road.what;
        }
    }
}

TEST_F(OutsideFileTest, ProjectsAndDroppedCuesInFoldersOfEveryEncodingOpen)
{
    AppState state{false};
    AppDelegate delegate;
    // The delegate needs the state before openURLs, since that is where the opened project must
    // appear.
    delegate.setAppState(&state);
    for (const Name& name : names) {
        SCOPED_TRACE(name.what);
        const fs::path folder = dir.path() / name.bytes;
        fs::create_directories(folder);
        const fs::path midi = folder / (name.bytes + ".mid");
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 16).write(midi);
        const fs::path project = folder / (name.bytes + ".velmoraproj");
        {
            // A separate state writes the project and is gone before the state under test opens
            // it, so nothing can carry over except what is on disk.
            AppState author(false);
            ASSERT_TRUE(author.loadMIDI(midi, false));
            ASSERT_TRUE(author.writeProject(project, true));
        }

        // Opened from the command line, typed relative to its folder.
        state.closeProject();
        delegate.openURLs(AppDelegate::urlsFromArguments({name.bytes + ".velmoraproj"}, folder));
        // Waits for either outcome, so a failed open ends the wait at once and shows its message
        // instead of running into the time limit.
        ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return state.documentFolder() == folder || state.loadError(); }));
        // The text after << is evaluated only when the check fails, which is exactly when there is
        // an error to read.
        EXPECT_FALSE(state.loadError()) << *state.loadError();
        EXPECT_EQ(state.documentFolder(), folder);

        // The cue dropped from a file manager.
        state.closeProject();
        QMimeData data;
        data.setData("text/uri-list", QByteArray::fromStdString(managerURL(midi) + "\r\n"));
        ASSERT_TRUE(state.handleDrop(MainWindowDocumentActions::dropItems(data)));
        // The project was closed before the drop, so a MIDI path seen here comes from the dropped
        // file and not from the project opened above.
        ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return state.midiFileURL() || state.loadError(); }));
        EXPECT_FALSE(state.loadError()) << *state.loadError();
        EXPECT_EQ(state.midiFileURL(), midi);
        // An error left standing would end the waits for the next name too early.
        state.setLoadError(std::nullopt);
    }
}

TEST_F(OutsideFileTest, OnlyFilesOfThisComputerAreTaken)
{
    char host[256] = {};
    // One byte is held back, so the zero-filled buffer stays terminated even if the host name
    // fills the rest.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // A path of nullopt means that the URL must be refused.
    struct Case {
        std::string url;
        std::optional<std::string> path;
    };
    // Escapes are decoded after the URL is split: "%3F" and "%23" become "?" and "#" inside the
    // name, while a bare "?" or "#" ends the path. Both "localhost" and this machine's own name
    // count as local. A "%00" is refused, as no file name can hold a zero byte.
    const Case cases[] = {
        {"file:///tmp/a%20b.mid", "/tmp/a b.mid"},
        {"FILE:///tmp/x.mid", "/tmp/x.mid"},
        {"file:/tmp/x.mid", "/tmp/x.mid"},
        {"file://localhost/tmp/Caf%E9.mid", "/tmp/Caf\xE9.mid"},
        {"file://" + std::string(host) + "/tmp/x.mid", "/tmp/x.mid"},
        {"file:///tmp/Caf\xE9.mid", "/tmp/Caf\xE9.mid"}, // raw bytes as a careless writer leaves them
        {"file:///tmp/50%.mid", "/tmp/50%.mid"},         // a lone percent sign is the name's own
        {"file:///tmp/q%3Fx%23y.mid?query#part", "/tmp/q?x#y.mid"},
        {"file://othercomputer/tmp/x.mid", std::nullopt},
        {"file://othercomputer", std::nullopt},
        {"file:x.mid", std::nullopt},
        {"file:///tmp/a%00b.mid", std::nullopt},
        {"https://example.org/x.mid", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto path = OutsidePath::fromFileURL(c.url);
        // Compares optionals, so a refused URL matches only a case that expects refusal.
        EXPECT_EQ(path ? std::optional<std::string>(path->native()) : std::nullopt, c.path) << c.url;
    }

    // A drop keeps its entries in order; comments and blank lines are none; a web address offers no file.
    const auto entries = dropped("# from a file manager\r\nfile:///tmp/a.mid\r\n\r\nhttps://example.org/b.mid\r\nfile:///tmp/c.mov");
    // Five lines go in and three entries come out. The last counts although no line break follows
    // it.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], fs::path("/tmp/a.mid"));
    EXPECT_EQ(entries[1], std::nullopt);
    EXPECT_EQ(entries[2], fs::path("/tmp/c.mov"));

    // A running instance has no folder of the launch's: a relative path that reaches it is not guessed at.
    EXPECT_TRUE(AppDelegate::urlsFromForwardedArguments({"Same.velmoraproj"}).empty());
    // An absolute path needs no starting folder, so it passes through unchanged.
    EXPECT_EQ(only(AppDelegate::urlsFromForwardedArguments({"/b/Same.velmoraproj"})), fs::path("/b/Same.velmoraproj"));
}

TEST_F(OutsideFileTest, AProjectOnAnotherComputerIsNamedNotLookedForHere)
{
    AppState state{false};
    AppDelegate delegate;
    delegate.setAppState(&state);
    // The URL names another host, so the state must end with an error, and its message carries
    // just the last part of the path.
    delegate.openURLs({QUrl("file://othercomputer/shows/Tour.velmoraproj")});
    ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return state.loadError().has_value(); }));
    EXPECT_EQ(*state.loadError(),
              "\u201CTour.velmoraproj\u201D is not a file on this computer. Copy it to this computer, then open it.");
}

// Sends drag events straight to the window, with one list for the drag and an empty one for the
// drop, to show which of them the drop uses.
TEST_F(OutsideFileTest, ADropWhoseOwnListArrivesEmptyTakesTheListItsDragOffered)
{
    AppState state{false};
    QMainWindow window;
    MainWindowDocumentActions actions(state, window);
    const fs::path folder = dir.path() / "Caf\xE9";
    fs::create_directories(folder);
    const fs::path midi = folder / "1m1.mid";
    MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 16).write(midi);

    QMimeData offered;
    offered.setData("text/uri-list", QByteArray::fromStdString(managerURL(midi) + "\r\n"));
    QMimeData empty;
    // The format is present but holds no bytes, which differs from a drop with no URI list at all.
    empty.setData("text/uri-list", QByteArray());
    const auto drop = [&] {
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
        return event.isAccepted();
    };
    const auto enter = [&] {
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &offered, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
        return event.isAccepted();
    };

    // A drag that left the window leaves nothing behind for a later drop.
    ASSERT_TRUE(enter());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&window, &leave);
    // This drop carries just the empty list and the drag has left, so it must not be accepted.
    EXPECT_FALSE(drop());

    // The leave above ended the first drag, so a new one has to enter before the drop can draw on
    // its list.
    ASSERT_TRUE(enter());
    EXPECT_TRUE(drop());
    ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return state.midiFileURL() || state.loadError(); }));
    // Matching the Latin-1 folder shows that the bytes of the offered list were kept as they were
    // between the two events.
    EXPECT_EQ(state.midiFileURL(), midi);
}
