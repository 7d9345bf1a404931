#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace velmora::test {

// An X server of the journey's own (Xvfb on the first free display number, chosen by the server
// itself; a 1920x1080 screen, or the size VELMORA_JOURNEY_SCREEN names) with the openbox window manager on it. Both end with this object, and with the test
// process when it dies without tidying up (a crash, or the test runner's kill on a timeout).
class JourneyDisplay {
public:
    JourneyDisplay() = default;
    ~JourneyDisplay();
    JourneyDisplay(const JourneyDisplay&) = delete;
    JourneyDisplay& operator=(const JourneyDisplay&) = delete;

    // Starts the server and the window manager, points this process's DISPLAY at the server and
    // waits until the manager runs; their messages go to files in `logFolder`. False (with
    // `error()` saying why) when either fails.
    bool start(const std::filesystem::path& logFolder);
    void stop();

    // ":N", the value of DISPLAY for the programs that should use this server.
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::string name_;
    std::string error_;
};

} // namespace velmora::test
