#include "launcher/replay.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "launcher/default-world.h"
#include "launcher/replayed-run.h"
#include "launcher/reply-rates.h"
#include "web/frame-store.h"
#include "web/live-page.h"
#include "web/replay-page.h"

namespace sim::launcher {
namespace {

// Ends the page when the user stops the launcher; threads started from here inherit the mask.
int stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, s);
    // A signal reaches the descriptor only while it is blocked in every thread, so this comes
    // before the page and the runner are made. Left open in one thread, it could end the process
    // by its default action.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

std::string playMode(double speed) {
    if (speed == 0) return "replay at speed max";
    if (speed == 1) return "replay";
    char text[48];
    std::snprintf(text, sizeof text, "replay at speed %g", speed);
    return text;
}

// With --web: the world is run ahead as fast as it goes, its frames kept for
// the page, whose playhead plays them at --speed; the files are written when
// the world reaches the end, and the page is served until the launcher is stopped.
int replayOnPage(const Options& options, ReplayedRun& run) {
    const std::string folder = web::findPageFolder(executableFolder(), MIREVO_SOURCE_PAGE);
    if (folder.empty()) {
        std::cerr << "mirevo-sim: --web: the page's files are not installed beside the launcher\n";
        return 2;
    }
    const int signalFd = stopSignals();
    if (signalFd < 0) {
        std::perror("mirevo-sim: signalfd");
        return 127;
    }
    web::FrameStore frames;
    std::unique_ptr<web::ReplayPage> page;
    try {
        page = std::make_unique<web::ReplayPage>(*options.web, folder, run.world().arena(), run.world().snapshot(),
                                                 playMode(options.speed), run.endNs(), options.speed, frames);
    } catch (const std::exception& e) {
        std::cerr << "mirevo-sim: --web: " << e.what() << "\n";
        close(signalFd);
        return 2;
    }
    std::cerr << "mirevo-sim: replay page at " << page->url() << std::endl;
    if (const std::string warning = page->warning(); !warning.empty()) std::cerr << "mirevo-sim: --web: " << warning << std::endl;

    std::atomic<bool> stop{false}, done{false};
    bool reachedEnd = false;
    std::thread runner([&] {
        ReplyRates rates;
        reachedEnd = run.run(0, &stop, [&](const world::Snapshot& snapshot) {
            rates.record(snapshot);
            frames.add(snapshot, rates.rates());
        });
        if (reachedEnd) frames.add(run.world().snapshot(), rates.rates(), true);
        done.store(true, std::memory_order_release);
    });
    int status = 0;
    bool written = false;
    const auto interval = web::LivePage::kFrameInterval;
    for (auto nextTick = std::chrono::steady_clock::now();;) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - std::chrono::steady_clock::now());
        pollfd fd{signalFd, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(std::max<long long>(wait.count() + 1, 0))) > 0) break;  // +1: not early
        if (!written && done.load(std::memory_order_acquire)) {
            runner.join();
            status = run.writeOutputs();
            written = true;
            std::cerr << "mirevo-sim: the replay's page is served until the launcher is stopped (Ctrl-C)" << std::endl;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            page->tick(now);
            nextTick = std::max(nextTick + interval, now);
        }
    }
    close(signalFd);
    page->flush();
    page.reset();  // the tabs' connections close
    if (!written) {
        stop = true;
        runner.join();
        if (reachedEnd) {
            status = run.writeOutputs();
        } else if (run.dropOutputs() != 0) {
            status = 1;
        } else if (!options.svg.empty() || !options.log.empty() || !options.metrics.empty() || !options.eventLog.empty()) {
            std::cerr << "mirevo-sim: stopped before the end of the recording: no --svg, --log, --metrics or --event-log written\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace

int replay(const Options& options) {
    ReplayedRun run;
    if (const int status = run.prepare(options); status != 0) return status;
    if (options.web) return replayOnPage(options, run);
    if (!run.run(options.speed, nullptr, {})) return run.dropOutputs();
    return run.writeOutputs();
}

}  // namespace sim::launcher
