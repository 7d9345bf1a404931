#include "Journeys/JourneyDisplay.h"
#include "Support/WaitLimit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace velmora::test {

namespace {

using Clock = std::chrono::steady_clock;
// A server that neither starts nor exits is given up on at the shared wait limit.
constexpr auto startLimit = waitLimit;

// Starts `arguments` with its output in `log` and `keepOpen` inherited; the child is killed when
// this process dies, however it dies.
pid_t spawn(const std::vector<std::string>& arguments, const std::filesystem::path& log, int keepOpen = -1)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    // Its own process group, so the terminal's signals reach only the test.
    setpgid(0, 0);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    }
    if (null >= 0)
        dup2(null, STDIN_FILENO);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepOpen)
            close(fd);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Ends a child: asked first, killed when it does not go within a few seconds.
void end(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

bool exited(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

} // namespace

JourneyDisplay::~JourneyDisplay()
{
    stop();
}

bool JourneyDisplay::start(const std::filesystem::path& logFolder)
{
    // The server writes the display number it chose to this pipe once it accepts clients.
    int numberPipe[2];
    if (pipe(numberPipe) != 0) {
        error_ = "no pipe for the display number";
        return false;
    }
    // A journey may ask for a smaller screen (a laptop's 1366x768) through the environment.
    const char* asked = std::getenv("VELMORA_JOURNEY_SCREEN");
    const std::string screen = std::string(asked && *asked ? asked : "1920x1080") + "x24";
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen", "0", screen, "-dpi", "96",
                     "-nolisten", "tcp", "-noreset"},
                    logFolder / "xvfb.log", numberPipe[1]);
    close(numberPipe[1]);
    std::string number;
    const auto deadline = Clock::now() + startLimit;
    pollfd reader{numberPipe[0], POLLIN, 0};
    while (number.empty() || number.back() != '\n') {
        if (Clock::now() > deadline || poll(&reader, 1, 100) < 0)
            break;
        char buffer[16];
        if (reader.revents & (POLLIN | POLLHUP)) {
            const ssize_t got = read(numberPipe[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(numberPipe[0]);
    if (number.empty() || number.back() != '\n') {
        error_ = "Xvfb did not start; see " + (logFolder / "xvfb.log").string();
        stop();
        return false;
    }
    number.pop_back();
    name_ = ":" + number;

    // Openbox runs the start-up command once it manages the screen.
    const std::filesystem::path ready = logFolder / "openbox.ready";
    std::filesystem::remove(ready);
    setenv("DISPLAY", name_.c_str(), 1);
    windowManager_ =
        spawn({"openbox", "--sm-disable", "--startup", "touch '" + ready.string() + "'"}, logFolder / "openbox.log");
    while (!std::filesystem::exists(ready)) {
        if (Clock::now() > deadline || exited(windowManager_)) {
            error_ = "openbox did not start; see " + (logFolder / "openbox.log").string();
            windowManager_ = -1;
            stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void JourneyDisplay::stop()
{
    end(windowManager_);
    end(server_);
}

} // namespace velmora::test
