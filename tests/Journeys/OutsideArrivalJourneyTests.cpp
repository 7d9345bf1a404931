// What arrives from outside: a second launch from another folder with a relative path, a file
// manager's "file:" URL into a Latin-1 folder, a cue dragged from another program's window out of a
// Shift-JIS folder, and a Stream Deck's play command while a label is being typed. The right
// document opens; nothing typed is lost.
#include "Journeys/Journey.h"

#include "Controls/InspectorTextField.h"
#include "Controls/NumericTextInput.h"
#include "Shell/InstanceChannel.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Workspace/ContentView.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

namespace fs = std::filesystem;

namespace velmora::test {
namespace {

// Velmora started again from `folder` with `arguments`, their bytes as a terminal gives them. The
// running instance takes them over the instance channel; this launch exits at once.
pid_t launchAgain(const fs::path& folder, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(VELMORA_APP_BINARY)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) == 0)
            execv(VELMORA_APP_BINARY, argv.data());
        _exit(127);
    }
    return child;
}

// The URL a file manager hands over for `path`: every byte but letters, digits and "/" escaped.
std::string managerURL(const fs::path& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path.native()) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/')
            url += c;
        else
            url += {'%', hex[byte >> 4], hex[byte & 0xF]};
    }
    return url;
}

class OutsideArrival : public Journey {
protected:
    OutsideArrival()
    {
        // A message the app shows ("Could Not Load") is a failure of the journey: noted and dismissed, so no wait hangs on it.
        QObject::connect(&alertWatch_, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "the app said: " << box->text().toStdString();
                box->reject();
            }
        });
        alertWatch_.start(50);
    }

    void TearDown() override
    {
        Journey::TearDown();
        if (!started_.empty()) {
            EXPECT_EQ(chdir(started_.c_str()), 0);
        }
    }

    // A cue of its own tempo saved as a project.
    fs::path project(const fs::path& folder, const std::string& name, double tempo)
    {
        fs::create_directories(folder);
        const fs::path midi = folder / (name + ".mid");
        plainCueMidi({.bpm = tempo}).write(midi);
        AppState author(false);
        EXPECT_TRUE(author.loadMIDI(midi, false));
        const fs::path saved = folder / (name + ".velmoraproj");
        EXPECT_TRUE(author.writeProject(saved, true));
        return saved;
    }

    // Launches again and waits until that launch has handed its arguments over and `arrived` holds.
    bool handOver(const fs::path& folder, const std::vector<std::string>& arguments, const std::function<bool()>& arrived)
    {
        const pid_t child = launchAgain(folder, arguments);
        int status = -1;
        const bool done = waitFor([&] {
            if (child > 0 && status == -1 && waitpid(child, &status, WNOHANG) == 0)
                status = -1;
            return status != -1 && arrived();
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second launch did not hand over and exit";
        return done;
    }

    std::string started_ = fs::current_path().native();
    QTimer alertWatch_;
    InstanceChannel channel_;
};

TEST_F(OutsideArrival, FilesFromEveryRoadOpenWhereTheyAreAndACommandKeepsTheTypedLabel)
{
    // Two shows of one name in two folders; the second folder's name is Latin-1, not UTF-8.
    const fs::path folderA = files.path() / "Show A";
    const fs::path folderB = files.path() / "Caf\xE9";
    project(folderA, "Same", 100);
    project(folderB, "Same", 140);
    const fs::path latinShow = project(files.path() / "Proj\xE9ts", "Show Caf\xE9", 90);
    const fs::path shiftJISFolder = files.path() / "\x83\x5C\x8E\x9A";
    fs::create_directories(shiftJISFolder);
    const fs::path droppedCue = shiftJISFolder / "1m1.mid";
    plainCueMidi({.bpm = 75}).write(droppedCue);

    // The app runs, started in the first folder.
    ASSERT_EQ(chdir(folderA.c_str()), 0);
    VelmoraApp& app = launch();
    ASSERT_TRUE(app.listenForLaunches(channel_));
    AppState& state = app.state();

    // From the second folder: "Velmora Same.velmoraproj" opens the second folder's show.
    ASSERT_TRUE(handOver(folderB, {"Same.velmoraproj"}, [&] { return state.documentFolder() || state.loadError(); }));
    EXPECT_FALSE(state.loadError()) << *state.loadError();
    EXPECT_EQ(state.documentFolder(), folderB);

    // A file manager's URL of a project in a Latin-1 folder.
    ASSERT_TRUE(handOver(files.path(), {managerURL(latinShow)},
                         [&] { return state.documentFolder() == latinShow.parent_path() || state.loadError(); }));
    EXPECT_FALSE(state.loadError()) << *state.loadError();

    // A cue dragged from another program's window, its list naming a file in a Shift-JIS folder.
    {
        QProcess source;
        source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        source.start(JOURNEY_DRAG_SOURCE,
                     {QString::fromLatin1(QByteArray::fromStdString(managerURL(droppedCue) + "\r\n").toHex())});
        QByteArray said;
        ASSERT_TRUE(waitFor([&] {
            said += source.readAllStandardOutput();
            return said.contains('\n') || source.state() == QProcess::NotRunning;
        }));
        const QList<QByteArray> words = said.trimmed().split(' ');
        ASSERT_EQ(words.size(), 3) << "the drag source did not come up: " << said.toStdString();
        drag(QPoint(words[1].toInt(), words[2].toInt()), app.mainWindow());
        // The source ends when the drop is over: 0 when it was taken.
        const auto refused = [&] { return source.state() == QProcess::NotRunning && source.exitCode() != 0; };
        ASSERT_TRUE(waitFor([&] { return state.midiFileURL() == droppedCue || state.loadError() || refused(); }));
        EXPECT_FALSE(refused()) << "the window refused the drop";
        ASSERT_FALSE(state.loadError()) << *state.loadError();
        EXPECT_TRUE(waitFor([&] { return source.state() == QProcess::NotRunning; }));
    }

    // W adds a streamer; its label is typed in the inspector when the Stream Deck's Play arrives.
    ASSERT_TRUE(pressUntil({"w"}, [&] { return state.activeStreamers().size() == 1; }));
    InspectorTextField* label = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* field : app.contentView()->findChildren<InspectorTextField*>())
            if (field->label() == "Streamer Label" && field->isVisible())
                label = field;
        return label != nullptr;
    })) << "no label field for the streamer";
    click(label->box());
    ASSERT_TRUE(waitFor([&] { return label->box()->hasFocus(); }));
    type("Hit");
    ASSERT_TRUE(waitFor([&] { return label->box()->text() == "Hit"; }));
    ASSERT_TRUE(handOver(files.path(), {"velmora://play"}, [&] { return state.isPlaying(); }));
    EXPECT_EQ(state.activeStreamers().at(0).label, std::string("Hit")) << "the typed label was thrown away";
    EXPECT_FALSE(label->box()->hasFocus()) << "the edit did not end";
    ASSERT_TRUE(pressUntil({"space"}, [&] { return !state.isPlaying(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(state.activeStreamers().size(), 1u);
    EXPECT_EQ(state.activeStreamers().at(0).label, std::string("Hit"));
}

} // namespace
} // namespace velmora::test
