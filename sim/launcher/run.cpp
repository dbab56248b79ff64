#include "launcher/run.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <set>

#include <nlohmann/json.hpp>

#include "control/control-socket.h"
#include "control/exchange-order.h"
#include "launcher/default-world.h"
#include "launcher/descendants.h"
#include "launcher/output-files.h"
#include "launcher/packet-recorder.h"
#include "launcher/sample-interval.h"
#include "launcher/start-line.h"
#include "views/svg-writer.h"
#include "world/world-action.h"

namespace sim::launcher {
namespace {

using namespace std::chrono_literals;

constexpr auto kDrawInterval = 100ms;    // frames of the live view
constexpr auto kStopGrace = 2s;          // from SIGTERM to SIGKILL when --duration ends the program

int exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// Whether the world has been stepped as far as the clock has gone: it follows in whole steps, on
// the clock's thread, and a program that reads the clock may be at the next step before the world.
bool caughtUp(const world::Snapshot& snapshot, const clock::SimulatedClock* clock) {
    if (clock == nullptr) return true;
    return std::llround(snapshot.time * 1e9) >= clock->nanoseconds() / kWorldStep * kWorldStep;
}

}  // namespace

int Run::prepare() {
    try {
        file_ = world::loadWorldFile(options_.world);
    } catch (const world::WorldFileError& e) {
        std::cerr << "mirevo-sim: " << e.what() << "\n";
        return 2;
    }
    world::WorldOptions worldOptions;
    worldOptions.noise = options_.noise;
    worldOptions.seed = options_.seed;
    worldOptions.placement = file_.placement;
    robots_ = placements(options_, file_);
    try {
        world_ = std::make_shared<world::World>(file_.arena, worldOptions);
        world_->addRobots(robots_);
    } catch (const std::invalid_argument& e) {
        std::cerr << "mirevo-sim: " << options_.world << ": " << e.what() << "\n";
        return 2;
    }
    if (const int status = checkEvents(); status != 0) return status;
    if (std::string why; !options_.svg.empty() && !canBeWritten("--svg", options_.svg, why)) {
        std::cerr << "mirevo-sim: " << why << "\n";
        return 2;
    }
    if (!options_.record.empty()) {
        std::ifstream in(options_.world, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        try {
            recording_ = std::make_shared<RecordingWriter>(
                options_.record, RecordingSettings{options_.world, text, options_.robots, options_.noise,
                                                   options_.loss, options_.seed, simulatedTime(options_)});
        } catch (const RecordingError& e) {
            std::cerr << "mirevo-sim: " << e.what() << "\n";
            return 2;
        }
    }
    world_->onAction([this](const world::AppliedAction& applied) { noteAction(applied); });
    world_->setEvents(file_.events);
    if (const int status = openControl(); status != 0) return status;
    return startSampler();
}

int Run::openControl() {
    if (options_.control.empty()) return 0;
    std::string why;
    const int fd = control::listenAt(options_.control, why);
    if (fd < 0) {
        std::cerr << "mirevo-sim: " << why << "\n";
        return 2;
    }
    // The channel runs on the clock only once the clock is made (startClock), before its thread starts.
    supervisor_ = std::make_unique<control::Supervisor>(
        fd, options_.control, world_,
        control::Supervisor::Hooks{[this] { return clock_ ? clock_->nanoseconds() : std::int64_t{0}; },
                                   [this] {
                                       if (clock_) clock_->wake();
                                   }});
    return 0;
}

// The world file's events name robots of this run (which --robots or --count may choose).
int Run::checkEvents() {
    std::set<std::uint16_t> addresses;
    for (const auto& robot : robots_) addresses.insert(robot.address);
    for (std::size_t i = 0; i < file_.events.size(); ++i) {
        const world::ScenarioEvent& e = file_.events[i];
        const std::string place = "events[" + std::to_string(i) + "]";
        const auto missing = [&](const std::string& where, std::uint16_t address) {
            std::cerr << "mirevo-sim: " << options_.world << ": " << where << ".address: robot " << address
                      << " is not in the run\n";
            return 2;
        };
        if (e.when && addresses.count(e.when->address) == 0) return missing(place + ".when", e.when->address);
        if (!changesArena(e.action.kind) && addresses.count(e.action.address) == 0) {
            return missing(place + "." + actionName(e.action.kind), e.action.address);
        }
    }
    return 0;
}

// Every change to the world, as it takes effect (with the world locked): into
// the recording and to the supervisor. The one place where a scenario event or
// a supervisor's change is told: --event-log takes them from here too.
void Run::noteAction(const world::AppliedAction& applied) {
    if (recording_) recording_->action(applied.nanoseconds, applied.duringStep, applied.action);
    if (supervisor_) supervisor_->changed(applied);
    if (events_) {
        events_->event(applied.nanoseconds, nlohmann::ordered_json{
            {"event", "action"},
            {"action", world::actionJson(applied.action)},
            {"source", world::sourceOf(applied)}});
    }
}

int Run::startSampler() {
    std::string why;
    // "lockstep": the world and the program in step on simulated time, at any --speed.
    const records::RunFacts facts{options_.world, options_.seed, options_.noise, simulatedTime(options_),
                                  options_.loss};
    if (launcher::startSampler(options_, facts, *world_, sampler_, why)) {
        if (sampler_) events_ = sampler_->events();
        return 0;
    }
    std::cerr << "mirevo-sim: " << why << "\n";
    return 2;
}

int Run::start() {
    prctl(PR_SET_TIMERSLACK, 1UL);  // each emulated ioctl sleeps briefly in the preload
    if (const int status = takeSignals(); status != 0) return status;

    // The terminal is opened before the testbed exists: umockdev's preload takes
    // device nodes opened later for its own, and /dev/tty would lose its ioctls.
    std::string whyNoView;
    if (options_.view) view_ = views::TerminalView::open(whyNoView);

    // The virtual dongle's node is /dev/bus/usb/001/001: bus 1, device 1.
    try {
        if (!options_.pcap.empty()) capture_ = std::make_unique<capture::UsbmonCapture>(options_.pcap, 1, 1);
    } catch (const std::exception& e) {
        std::cerr << "mirevo-sim: " << e.what() << "\n";
        return 2;
    }

    const auto mode = simulatedTime(options_) ? firmware::TimeMode::Simulated : firmware::TimeMode::RealTime;
    responder_ = std::make_shared<firmware::WorldResponder>(world_, mode, firmware::RadioOptions{options_.loss, options_.seed});
    // On simulated time a packet held at the gate holds the clock too (a thread inside a USB request does).
    gate_ = std::make_shared<clock::PauseGate>(responder_, simulatedTime(options_));
    if (view_) view_->setTimeControl(gate_.get());
    answering_ = gate_;  // a packet is recorded as it comes, before it may wait at the gate
    if (recording_) answering_ = std::make_shared<PacketRecorder>(gate_, world_, recording_);
    if (supervisor_) answering_ = std::make_shared<control::ExchangeOrder>(answering_, supervisor_->exchangeOrder());
    if (const int status = startPage(timeMode(options_)); status != 0) return status;

    clearStaleTestbeds(temporaryFolder());
    try {
        folder_ = std::make_unique<TestbedFolder>();
        // It counts the command packets and keeps none: --record is where a run keeps them.
        dongle_ = folder_->insideFolder([&] { return std::make_unique<VirtualDongle>(answering_, 0); });
        if (const int status = startClock(); status != 0) return status;
    } catch (const std::exception& e) {
        std::cerr << "mirevo-sim: " << e.what() << "\n";
        return 127;
    }
    if (capture_) dongle_->observe(capture_.get());
    if (sampler_) flusher_.add([this](std::string& why) { return sampler_->flush(why); });
    if (recording_) flusher_.add([this](std::string& why) { return recording_->flush(why); });
    if (capture_) flusher_.add([this](std::string& why) { return capture_->flush(why); });
    flusher_.start();
    // A terminal on stderr, on simulated time, with no view: the line in place.
    progress_.start(options_.progress, options_.duration, clock_ && !view_ && isatty(STDERR_FILENO) == 1,
                    Clock::now());
    std::cerr << describe(options_, robots_, world_->arena()) << std::endl;

    if (options_.view && !view_) std::cerr << "mirevo-sim: no live view: " << whyNoView << "\n";
    if (supervisor_) {
        supervisor_->start();
        std::cerr << "mirevo-sim: waiting for a supervisor on " << options_.control << std::endl;
    }
    return startProgram();
}

// Signals are taken synchronously from a signalfd; threads started from here inherit the mask.
int Run::takeSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGWINCH}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, &previousMask_);
    signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) {
        std::perror("mirevo-sim: signalfd");
        return 127;
    }
    return 0;
}

int Run::startPage(const std::string& mode) {
    if (!options_.web) return 0;
    const std::string folder = web::findPageFolder(executableFolder(), MIREVO_SOURCE_PAGE);
    if (folder.empty()) {
        std::cerr << "mirevo-sim: --web: the page's files are not installed beside the launcher\n";
        return 2;
    }
    try {
        page_ = std::make_unique<web::LivePage>(*options_.web, folder, world_->arena(), world_->snapshot(),
                                                web::RunFacts{mode, gate_->canPause(), simulatedTime(options_)}, *gate_);
    } catch (const std::exception& e) {
        std::cerr << "mirevo-sim: --web: " << e.what() << "\n";
        return 2;
    }
    std::cerr << "mirevo-sim: live page at " << page_->url() << std::endl;
    if (const std::string warning = page_->warning(); !warning.empty()) std::cerr << "mirevo-sim: --web: " << warning << std::endl;
    return 0;
}

int Run::startClock() {
    if (!simulatedTime(options_)) return 0;
    // The picture's path is sampled on simulated time, as the clock passes each sample.
    auto sampler = options_.svg.empty() ? WorldFollower::Sampler()
                                        : [this](const world::Snapshot& snapshot) { trace_.record(snapshot); };
    auto follower = std::make_unique<WorldFollower>(
        world_, std::chrono::duration_cast<std::chrono::nanoseconds>(kSampleInterval).count(), std::move(sampler));
    if (supervisor_) {
        follower->onStep([this](std::int64_t ns) { supervisor_->stepped(ns); });
        follower->limitTo([this] { return supervisor_->furthest(); });
    }
    clock_ = std::make_unique<clock::SimulatedClock>(folder_->path(), std::move(follower), options_.speed,
                                                     options_.duration, std::llround(options_.callCostUs * 1000));
    if (supervisor_) clock_->setLimit([this] { return supervisor_->furthest(); });
    gate_->setClock(clock_.get());  // the page's speed is the clock's
    if (options_.fastLink) {
        fastLink_ = std::make_unique<fastlink::FastLink>(folder_->path() + "/fast-link", answering_,
                                                         &clock_->nameExchangeCpu());
    }
    return 0;
}

int Run::startProgram() {
    std::vector<char*> programArgs;
    for (auto& arg : options_.program) programArgs.push_back(arg.data());
    programArgs.push_back(nullptr);
    // On simulated time: with the clock's shim and page, and the fast link's mailbox if any.
    std::vector<std::string> entries;
    if (clock_) {
        const std::string mailbox = std::string(fastlink::kMailboxVariable) + "=";
        for (const auto& entry : clock_->environment()) {
            if (entry.rfind(mailbox, 0) != 0) entries.push_back(entry);
        }
        if (fastLink_) entries.push_back(fastLink_->environmentEntry());
    }
    std::vector<char*> environment;
    for (auto& entry : entries) environment.push_back(entry.data());
    if (clock_) environment.push_back(nullptr);

    adoptOrphans();  // should the watchdog go, the program dies with it and its children come here
    responder_->start();
    const int programSlot = clock_ ? clock_->holdForProgram() : -1;
    // The program and all it starts run under a watchdog, which ends them
    // when the launcher says so or is killed: their dongle is gone with it.
    const bool started = watchdog_.start(
        [&] {
            if (clock_) clock_->programStarting(programSlot);  // before anything can exec the program
            pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
            signal(SIGXFSZ, SIG_DFL);  // the launcher's own choice (main.cpp)
            if (view_) view_->attachChild();
            if (clock_) execvpe(programArgs[0], programArgs.data(), environment.data());
            else execvp(programArgs[0], programArgs.data());
            // Forked from a launcher with threads: only async-signal-safe calls
            // (strerrordesc_np takes no lock and reads a fixed table).
            const char* reason = strerrordesc_np(errno);
            for (const char* piece : {"mirevo-sim: cannot run ", static_cast<const char*>(programArgs[0]), ": ",
                                      reason != nullptr ? reason : "unknown error", "\n"}) {
                if (::write(STDERR_FILENO, piece, std::strlen(piece)) < 0) break;
            }
        },
        kStopGrace);
    if (!started) {
        std::perror("mirevo-sim: fork");
        return 127;
    }
    child_ = watchdog_.program();
    if (clock_) clock_->start();
    if (view_) view_->start();
    return 0;
}

void Run::untilProgramEnds() {
    nextSample_ = nextDraw_ = Clock::now();
    for (bool running = true; running;) {
        pollfd fds[7];
        nfds_t count = 0;
        fds[count++] = {signalFd_, POLLIN, 0};
        if (running) fds[count++] = {watchdog_.endFd(), POLLIN, 0};
        if (!outputFailed_) fds[count++] = {flusher_.wakeFd(), POLLIN, 0};
        if (clock_ && !durationReached_) fds[count++] = {clock_->endFd(), POLLIN, 0};
        if (view_ && view_->keyboardOpen()) fds[count++] = {view_->keyboardFd(), POLLIN, 0};
        if (view_ && view_->programOpen()) fds[count++] = {view_->programFd(), POLLIN, 0};
        if (supervisor_ && !stoppedBySupervisor_) fds[count++] = {supervisor_->stopFd(), POLLIN, 0};
        auto wake = std::min(nextSample_, view_ ? nextDraw_ : Clock::time_point::max());
        if (durationReached_ && !killed_) wake = std::min(wake, killAt_);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count() + 1;
        poll(fds, count, static_cast<int>(std::clamp<long long>(wait, 0, 1000)));

        running = handleSignals();
        if (int ended = 0; watchdog_.ended(ended)) status_ = ended, running = false;
        if (view_) {
            for (nfds_t i = 1; i < count; ++i) {
                const bool notTheView = fds[i].fd == flusher_.wakeFd() || fds[i].fd == watchdog_.endFd() ||
                                        (clock_ && fds[i].fd == clock_->endFd()) ||
                                        (supervisor_ && fds[i].fd == supervisor_->stopFd());
                if (fds[i].revents == 0 || notTheView) continue;
                if (fds[i].fd == view_->keyboardFd()) view_->readKeyboard();
                else view_->readProgram();
            }
        }
        if (!outputFailed_ && flusher_.failed().load(std::memory_order_acquire)) {
            outputFailed_ = true;
            std::cerr << "mirevo-sim: " << flusher_.failure() << "; stopping the run" << std::endl;
            if (running && !durationReached_) stopProgram(Clock::now());
        }
        if (supervisor_ && !stoppedBySupervisor_ && supervisor_->stopStatus()) {
            stoppedBySupervisor_ = true;
            if (running && !durationReached_) stopProgram(Clock::now());
        }
        sample(Clock::now(), running);
    }
}

void Run::stopProgram(Clock::time_point now) {
    durationReached_ = true;
    kill(child_, SIGTERM);
    killAt_ = now + kStopGrace;
}

bool Run::handleSignals() {
    bool running = true;
    signalfd_siginfo info{};
    while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int s = static_cast<int>(info.ssi_signo);
        if (s == SIGCHLD) {  // the watchdog, which tells the program's end first, unless it was killed
            int endStatus = 0;
            for (pid_t ended; (ended = waitpid(-1, &endStatus, WNOHANG)) > 0;) {
                if (ended == watchdog_.pid() && !watchdog_.ended(status_)) status_ = endStatus;
                if (ended == watchdog_.pid()) running = false;
            }
        } else if (s == SIGWINCH) {
            if (view_) view_->resize();
        } else {
            kill(child_, s);  // the program decides how to end; we wait for it
        }
    }
    return running;
}

void Run::sample(Clock::time_point now, bool running) {
    // On simulated time the clock stops at the duration by itself.
    if (clock_ && clock_->reachedEnd() && running && !durationReached_) stopProgram(now);
    if (now >= nextSample_) {
        // The snapshot is where the paused run stands still if the run was held
        // before it and after it at the same packet (a step from the page may
        // come between), with the world caught up with the held clock.
        const auto heldBefore = gate_->heldAfter();
        const world::Snapshot snapshot = world_->snapshot();
        const bool held = heldBefore && gate_->heldAfter() == heldBefore && caughtUp(snapshot, clock_.get());
        if (!options_.svg.empty() && !clock_) trace_.record(snapshot);
        rates_.record(snapshot);
        nextSample_ = std::max(nextSample_ + kSampleInterval, now);
        if (!clock_ && options_.duration && running && !durationReached_ && snapshot.time >= *options_.duration) {
            stopProgram(now);
        }
        if (!view_) progress_.sample(snapshot.time, now);  // the view shows the time itself
        if (page_ && page_->wantsFrame(now)) page_->send(snapshot, rates_.rates(), held);
        if (view_ && now >= nextDraw_) {
            view_->draw(snapshot.arena ? *snapshot.arena : world_->arena(), snapshot, rates_.rates(), timeMode(options_), held);
            nextDraw_ = std::max(nextDraw_ + kDrawInterval, now);
        }
    }
    if (durationReached_ && !killed_ && running && now >= killAt_) {
        kill(child_, SIGKILL);
        killed_ = true;
    }
}

int Run::tearDown() {
    // In order: the program has ended, then whatever it started; then the world's clock, then the dongle.
    watchdog_.finish();
    endDescendants(kStopGrace);  // anything else of the launcher's
    if (clock_) clock_->finish();  // the world catches up with the clock and is sampled once more
    const world::Snapshot last = world_->snapshot();
    // A supervised world ends where it is held, though the program's clock have gone a little past.
    const std::int64_t endNs = supervisor_ ? last.nanoseconds : clock_ ? clock_->nanoseconds() : 0;
    if (!options_.svg.empty() && !clock_) trace_.record(last);
    if (view_) view_->finish();
    progress_.finish(last.time, Clock::now());
    if (page_) page_->sendLast(last, rates_.rates());  // the world as the run ends, then
    page_.reset();                                  // the tabs' connections close
    gate_->open();
    responder_->stop();
    const std::size_t packets = dongle_->commandCount() + (fastLink_ ? fastLink_->commandCount() : 0);
    fastLink_.reset();
    dongle_.reset();
    folder_.reset();  // removes the testbed folder

    int result = outputFailed_ ? 1 : durationReached_ ? 0 : exitStatus(status_);
    if (durationReached_ && !outputFailed_) {
        std::fprintf(stderr, "mirevo-sim: stopped the program after %.1f s of simulated time\n", last.time);
    } else if (WIFSIGNALED(status_) && !durationReached_ && !clock_) {
        std::fprintf(stderr, "mirevo-sim: the program was killed by signal %d\n", WTERMSIG(status_));
    } else if (WIFSIGNALED(status_) && !durationReached_) {
        std::fprintf(stderr, "mirevo-sim: the program was killed by signal %d after %.3f s of simulated time\n",
                     WTERMSIG(status_), last.time);
    } else if (clock_ && !durationReached_) {
        std::fprintf(stderr, "mirevo-sim: the program ended after %.3f s of simulated time\n", last.time);
    }
    std::fprintf(stderr, "mirevo-sim: %zu command packets\n", packets);
    flusher_.stop();
    if (sampler_) world_->observe(nullptr);
    if (stoppedBySupervisor_ && !outputFailed_) result = *supervisor_->stopStatus();
    if (!writeOutputs(endNs) && result == 0) result = 1;
    if (supervisor_) {
        supervisor_->ended(result);  // once the outputs are in place
        supervisor_.reset();
    }
    return result;
}

bool Run::writeOutputs(std::int64_t endNs) {
    std::vector<FinishedOutput> outputs;
    records::PendingFile picture;
    if (outputFailed_) outputs.push_back({[this](std::string& why) { return why = flusher_.failure(), false; }, {}});
    if (sampler_) {
        outputs.push_back({[this](std::string& why) { return sampler_->finish(why); },
                           [this](std::string& why) { return sampler_->commit(why); }});
    }
    if (recording_) {
        outputs.push_back({[&](std::string& why) { return recording_->finish(endNs, why); },
                           [this](std::string& why) { return recording_->commit(why); }});
    }
    if (capture_) {
        outputs.push_back({[this](std::string& why) { return capture_->finish(why); },
                           [this](std::string& why) { return capture_->commit(why); }});
    }
    if (!options_.svg.empty()) {
        outputs.push_back(pictureOutput(picture, options_.svg, world_->arena(), trace_, options_.svgColour));
    }
    const std::vector<std::string> failures = putInPlace(outputs);
    if (failures.empty()) {
        if (capture_) std::cerr << "mirevo-sim: the dongle's USB traffic in " << options_.pcap << "\n";
        if (!options_.svg.empty()) std::cerr << "mirevo-sim: picture of the run in " << options_.svg << "\n";
        return true;
    }
    tellFailures(failures, outputFailed_, "run");
    return false;
}

}  // namespace sim::launcher
