// Test entry for the journeys: a home and an X server of their own, then the app's own start-up.
#include "Journeys/JourneyDisplay.h"
#include "Matroska/FilmMediaAsset.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserInteraction.h"
#include "Shell/ApplicationStartup.h"
#include "Support/TempDir.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

// Keeps a picture of the whole screen in the journey's output folder at every failed step.
class ScreenAtFailure final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        folder_ = fs::path(VELMORA_JOURNEY_OUTPUT_DIR) / (std::string(test.test_suite_name()) + "." + test.name());
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        shots_ = 0;
    }

    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed() || !QGuiApplication::primaryScreen())
            return;
        fs::create_directories(folder_);
        const fs::path file = folder_ / ("failure-" + std::to_string(++shots_) + ".png");
        if (QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string())))
            std::cerr << "The screen at this failure: " << file.string() << '\n';
    }

private:
    fs::path folder_;
    int shots_ = 0;
};

void printFile(const fs::path& file)
{
    std::ifstream in(file);
    std::cerr << file.filename().string() << ":\n" << in.rdbuf() << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    // A home of its own: nothing the app remembers reaches the user's, nor another journey's.
    velmora::test::TempDir home;
    for (const char* folder : {"config", "data", "cache", "run"})
        fs::create_directories(home.path() / folder);
    fs::permissions(home.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);

    velmora::test::JourneyDisplay display;
    if (!display.start(home.path())) {
        std::cerr << display.error() << '\n';
        printFile(home.path() / "xvfb.log");
        printFile(home.path() / "openbox.log");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");

    int result = 1;
    {
        // The start-up of main().
        QApplication application(argc, argv);
        ApplicationStartup::configure(application);
        UserInteraction::install(std::make_shared<QtUserInteraction>());
        // The machine's memory decides nothing a journey sees.
        FilmMediaAsset::setMemoryShort(false);

        ::testing::UnitTest::GetInstance()->listeners().Append(new ScreenAtFailure);
        result = RUN_ALL_TESTS();
    }
    display.stop();
    // The settings are written while their folder is still there, not by the exit after the home has gone.
    UserDefaults::installStandard(nullptr);
    return result;
}
