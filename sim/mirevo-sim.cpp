// mirevo-sim [OPTIONS] [--] PROGRAM [ARGS...]
// Runs PROGRAM, unmodified, against a virtual dongle with simulated robots in a
// simulated world, and exits with PROGRAM's exit status. The testbed folder is
// removed on every exit; a launcher that was killed leaves one behind, which
// the next launcher clears.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/usbmon-capture.h"
#include "launcher/options.h"
#include "launcher/reply-rates.h"
#include "launcher/testbed-folder.h"
#include "pictures/svg-writer.h"
#include "pictures/terminal-view.h"
#include "pictures/trace.h"
#include "preload.h"
#include "virtual-dongle.h"
#include "world/world-file.h"
#include "world/world-responder.h"
#include "world/world.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using sim::launcher::Options;

constexpr auto kSampleInterval = 20ms;   // snapshots for the picture and the reply rates
constexpr auto kDrawInterval = 100ms;    // frames of the live view
constexpr auto kStopGrace = 2s;          // from SIGTERM to SIGKILL when --duration ends the program

// The robots to simulate: the addresses asked for, placed as the world file
// says where it names them; otherwise the world file's robots, or one at address 1.
std::vector<sim::world::RobotPlacement> placements(const Options& options, const sim::world::WorldFile& file) {
    if (options.robots.empty()) {
        if (!file.robots.empty()) return file.robots;
        sim::world::RobotPlacement one;
        one.address = 1;
        return {one};
    }
    std::vector<sim::world::RobotPlacement> list;
    for (std::uint16_t address : options.robots) {
        const auto placed = std::find_if(file.robots.begin(), file.robots.end(),
                                         [address](const auto& p) { return p.address == address; });
        sim::world::RobotPlacement p;
        if (placed != file.robots.end()) p = *placed;
        p.address = address;
        list.push_back(p);
    }
    return list;
}

// "1, 2, 5-9": runs of three or more consecutive addresses are shortened.
std::string addressList(std::vector<std::uint16_t> addresses) {
    std::ostringstream out;
    for (std::size_t i = 0; i < addresses.size();) {
        std::size_t j = i;
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
        out << (i == 0 ? "" : ", ");
        if (j - i >= 2) {
            out << addresses[i] << '-' << addresses[j];
        } else {
            out << addresses[i];
            if (j > i) out << ", " << addresses[j];
        }
        i = j + 1;
    }
    return out.str();
}

std::string describe(const Options& options, const std::vector<sim::world::RobotPlacement>& robots,
                     const sim::world::Arena& arena) {
    std::vector<std::uint16_t> addresses;
    for (const auto& r : robots) addresses.push_back(r.address);
    std::ostringstream line;
    line << "mirevo-sim: simulating " << robots.size() << (robots.size() == 1 ? " robot" : " robots")
         << " at address" << (robots.size() > 1 ? "es " : " ") << addressList(addresses);
    line << " in " << (arena.name.empty() ? "the arena of " + options.world : arena.name);
    std::vector<std::string> notes;
    if (options.lockstep) notes.push_back("lockstep");
    if (options.noise) notes.push_back("noise");
    if (options.loss > 0) notes.push_back("reply loss " + std::to_string(static_cast<int>(options.loss * 100 + 0.5)) + " %");
    if (options.noise || options.loss > 0) notes.push_back("seed " + std::to_string(options.seed));
    if (options.duration) {
        std::ostringstream d;
        d << "for " << *options.duration << " s";
        notes.push_back(d.str());
    }
    for (std::size_t i = 0; i < notes.size(); ++i) line << (i == 0 ? " (" : ", ") << notes[i];
    if (!notes.empty()) line << ")";
    return line.str();
}

// The picture is written at the end of the run; a folder that is not there is better told now.
bool pictureCanBeWritten(const std::string& path, std::string& why) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (access(folder.c_str(), W_OK) != 0) {
        why = "--svg: cannot write in " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

int exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto parsed = sim::launcher::parseOptions(argc, argv, options);
        parsed.outcome != sim::launcher::ParseResult::Outcome::Run) {
        return parsed.status;
    }
    sim::world::WorldFile file;
    try {
        file = sim::world::loadWorldFile(options.world);
    } catch (const sim::world::WorldFileError& e) {
        std::cerr << "mirevo-sim: " << e.what() << "\n";
        return 2;
    }
    sim::world::WorldOptions worldOptions;
    worldOptions.noise = options.noise;
    worldOptions.loss = options.loss;
    worldOptions.seed = options.seed;
    const auto robots = placements(options, file);
    auto world = std::make_shared<sim::world::World>(file.arena, worldOptions);
    try {
        for (const auto& robot : robots) world->addRobot(robot);
    } catch (const std::invalid_argument& e) {
        std::cerr << "mirevo-sim: " << options.world << ": " << e.what() << "\n";
        return 2;
    }
    if (std::string why; !options.svg.empty() && !pictureCanBeWritten(options.svg, why)) {
        std::cerr << "mirevo-sim: " << why << "\n";
        return 2;
    }

    sim::restartUnderPreload(argv);  // the testbed's uevents need the preload here too
    prctl(PR_SET_TIMERSLACK, 1UL);   // each emulated ioctl sleeps briefly in the preload

    // Signals are taken synchronously below; threads started from here inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGWINCH}) sigaddset(&signals, s);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        std::perror("mirevo-sim: signalfd");
        return 127;
    }

    // The terminal is opened before the testbed exists: umockdev's preload takes
    // device nodes opened later for its own, and /dev/tty would lose its ioctls.
    std::unique_ptr<sim::pictures::TerminalView> view;
    std::string whyNoView;
    if (options.view) view = sim::pictures::TerminalView::open(whyNoView);

    // The virtual dongle's node is /dev/bus/usb/001/001: bus 1, device 1.
    std::unique_ptr<sim::capture::UsbmonCapture> capture;
    try {
        if (!options.pcap.empty()) capture = std::make_unique<sim::capture::UsbmonCapture>(options.pcap, 1, 1);
    } catch (const std::exception& e) {
        std::cerr << "mirevo-sim: " << e.what() << "\n";
        return 2;
    }

    sim::launcher::clearStaleTestbeds(sim::launcher::temporaryFolder());
    std::unique_ptr<sim::launcher::TestbedFolder> folder;
    const auto mode = options.lockstep ? sim::world::TimeMode::Lockstep : sim::world::TimeMode::RealTime;
    auto responder = std::make_shared<sim::world::WorldResponder>(world, mode);
    std::unique_ptr<sim::VirtualDongle> dongle;
    try {
        folder = std::make_unique<sim::launcher::TestbedFolder>();
        dongle = folder->insideFolder([&] { return std::make_unique<sim::VirtualDongle>(responder); });
    } catch (const std::exception& e) {
        std::cerr << "mirevo-sim: " << e.what() << "\n";
        return 127;
    }
    if (capture) dongle->observe(capture.get());
    std::cerr << describe(options, robots, world->arena()) << std::endl;

    if (options.view && !view) std::cerr << "mirevo-sim: no live view: " << whyNoView << "\n";

    std::vector<char*> programArgs;
    for (auto& arg : options.program) programArgs.push_back(arg.data());
    programArgs.push_back(nullptr);

    responder->start();
    const pid_t launcher = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("mirevo-sim: fork");
        return 127;
    }
    if (child == 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // The program must not outlive a launcher that is killed: its dongle is gone with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != launcher) _exit(128 + SIGKILL);  // the launcher died before that took effect
        if (view) view->attachChild();
        execvp(programArgs[0], programArgs.data());
        std::fprintf(stderr, "mirevo-sim: cannot run %s: %s\n", programArgs[0], std::strerror(errno));
        _exit(127);
    }
    if (view) view->start();

    sim::pictures::Trace trace;
    sim::launcher::ReplyRates rates;
    const std::string modeText = options.lockstep ? "lockstep" : "real time";
    auto nextSample = Clock::now(), nextDraw = Clock::now();
    bool durationReached = false, killed = false;
    Clock::time_point killAt{};
    int status = 0;
    for (bool running = true; running;) {
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {signalFd, POLLIN, 0};
        if (view && view->keyboardOpen()) fds[count++] = {view->keyboardFd(), POLLIN, 0};
        if (view && view->programOpen()) fds[count++] = {view->programFd(), POLLIN, 0};
        auto wake = std::min(nextSample, view ? nextDraw : Clock::time_point::max());
        if (durationReached && !killed) wake = std::min(wake, killAt);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count() + 1;
        poll(fds, count, static_cast<int>(std::clamp<long long>(wait, 0, 1000)));

        signalfd_siginfo info{};
        while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            const int s = static_cast<int>(info.ssi_signo);
            if (s == SIGCHLD) {
                if (waitpid(child, &status, WNOHANG) == child) running = false;
            } else if (s == SIGWINCH) {
                if (view) view->resize();
            } else {
                kill(child, s);  // the program decides how to end; we wait for it
            }
        }
        if (view) {
            for (nfds_t i = 1; i < count; ++i) {
                if (fds[i].revents == 0) continue;
                if (fds[i].fd == view->keyboardFd()) view->readKeyboard();
                else view->readProgram();
            }
        }

        const auto now = Clock::now();
        if (now >= nextSample) {
            const sim::world::Snapshot snapshot = world->snapshot();
            if (!options.svg.empty()) trace.record(snapshot);
            rates.record(snapshot);
            nextSample = std::max(nextSample + kSampleInterval, now);
            if (options.duration && running && !durationReached && snapshot.time >= *options.duration) {
                durationReached = true;
                kill(child, SIGTERM);
                killAt = now + kStopGrace;
            }
            if (view && now >= nextDraw) {
                view->draw(world->arena(), snapshot, rates.rates(), modeText);
                nextDraw = std::max(nextDraw + kDrawInterval, now);
            }
        }
        if (durationReached && !killed && running && now >= killAt) {
            kill(child, SIGKILL);
            killed = true;
        }
    }

    // Tear down in order: the program has ended; then the world's clock, then the dongle.
    const sim::world::Snapshot last = world->snapshot();
    if (!options.svg.empty()) trace.record(last);
    if (view) view->finish();
    responder->stop();
    dongle.reset();
    folder.reset();  // removes the testbed folder

    int result = durationReached ? 0 : exitStatus(status);
    if (capture) {
        if (capture->flush()) {
            std::cerr << "mirevo-sim: the dongle's USB traffic in " << options.pcap << "\n";
        } else {
            std::cerr << "mirevo-sim: cannot write the capture " << options.pcap << "\n";
            if (result == 0) result = 1;
        }
    }
    if (durationReached) {
        std::fprintf(stderr, "mirevo-sim: stopped the program after %.1f s of simulated time\n", last.time);
    }
    if (!options.svg.empty()) {
        std::string error;
        if (sim::pictures::writeSvg(options.svg, world->arena(), trace, error)) {
            std::cerr << "mirevo-sim: picture of the run in " << options.svg << "\n";
        } else {
            std::cerr << "mirevo-sim: cannot write the picture: " << error << "\n";
            if (result == 0) result = 1;
        }
    }
    return result;
}
