// One run of a program under the simulator, in the order it happens: prepare
// (the world and its robots), start (preload, signals, live view, testbed,
// virtual dongle, the program), the loop until the program ends (signals,
// keys, the program's output, samples of the world) and the tear-down.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "capture/usbmon-capture.h"
#include "control/supervisor.h"
#include "fast-link/fast-link.h"
#include "clock/pause-gate.h"
#include "clock/simulated-clock.h"
#include "records/sampler.h"
#include "dongle/virtual-dongle.h"
#include "launcher/descendants.h"
#include "launcher/options.h"
#include "launcher/output-flusher.h"
#include "launcher/progress-report.h"
#include "launcher/recording-file.h"
#include "launcher/reply-rates.h"
#include "launcher/testbed-folder.h"
#include "views/terminal-view.h"
#include "views/trace.h"
#include "web/live-page.h"
#include "world/world-file.h"
#include "firmware/world-responder.h"
#include "world/world.h"

namespace sim::launcher {

class Run {
  public:
    explicit Run(Options options) : options_(std::move(options)) {}
    ~Run() { page_.reset(); }  // first: its tabs reach the gate and the clock
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Each step returns 0 to go on, or the launcher's exit status once it has said what is wrong.
    // Loads the world file and places the robots.
    int prepare();
    // Under the preload (main.cpp); it starts the program last.
    int start();
    // Until the program has ended.
    void untilProgramEnds();
    // The program has ended: stops the world and the dongle, writes the
    // picture; returns the launcher's exit status.
    int tearDown();

  private:
    using Clock = std::chrono::steady_clock;

    int startSampler();
    int checkEvents();
    int openControl();
    void noteAction(const world::AppliedAction& applied);
    int takeSignals();
    // With --lockstep or --speed: the clock, the world on it, the fast link.
    int startClock();
    int startPage(const std::string& mode);
    int startProgram();
    // What the signals say; false once the program has ended.
    bool handleSignals();
    void sample(Clock::time_point now, bool running);
    // SIGTERM now, SIGKILL after a grace: at the --duration, or when an output fails.
    void stopProgram(Clock::time_point now);
    // The outputs written out and renamed into place, unless one has failed; false once told what failed.
    bool writeOutputs(std::int64_t endNs);

    Options options_;
    world::WorldFile file_;
    std::vector<world::RobotPlacement> robots_;
    std::shared_ptr<world::World> world_;

    sigset_t previousMask_{};
    int signalFd_ = -1;
    std::unique_ptr<views::TerminalView> view_;
    std::unique_ptr<TestbedFolder> folder_;
    std::shared_ptr<firmware::WorldResponder> responder_;
    std::shared_ptr<RecordingWriter> recording_;  // with --record
    std::shared_ptr<Responder> answering_;        // the world, through the recording if any
    std::unique_ptr<capture::UsbmonCapture> capture_;  // outlives the dongle that tells it
    std::shared_ptr<clock::PauseGate> gate_;  // between the dongle and the world
    std::unique_ptr<web::LivePage> page_;
    std::unique_ptr<VirtualDongle> dongle_;
    std::unique_ptr<clock::SimulatedClock> clock_;  // null on the wall clock
    std::unique_ptr<fastlink::FastLink> fastLink_;
    std::unique_ptr<control::Supervisor> supervisor_;  // with --control; goes before the clock it holds
    Watchdog watchdog_;
    pid_t child_ = -1;  // the program

    std::shared_ptr<records::Sampler> sampler_;  // the log, the metrics and the event log, on simulated time
    // Where the run's events go (--event-log), beside the contacts the sampler tells it; null without one.
    std::shared_ptr<world::EventSink> events_;
    OutputFlusher flusher_;
    bool outputFailed_ = false;
    views::Trace trace_;
    ReplyRates rates_;
    Clock::time_point nextSample_{}, nextDraw_{};
    ProgressReport progress_;
    bool durationReached_ = false, killed_ = false;
    bool stoppedBySupervisor_ = false;
    Clock::time_point killAt_{};
    int status_ = 0;  // the program's wait status
};

}  // namespace sim::launcher
