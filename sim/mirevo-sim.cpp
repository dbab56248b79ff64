// mirevo-sim [options] -- PROGRAM [ARGS...]
// Runs PROGRAM, unmodified, against a virtual dongle with simulated robots, and
// exits with PROGRAM's exit status. The testbed folder is removed on every exit.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dongle-model.h"
#include "lossy-responder.h"
#include "preload.h"
#include "virtual-dongle.h"

namespace {

struct Options {
    std::vector<long> robots{1};
    double loss = 0.0;
    unsigned seed = 1;
    std::vector<char*> program;
};

void usage(std::ostream& out) {
    out << "usage: mirevo-sim [--robots ADDR[,ADDR...]] [--loss P] [--seed N] -- PROGRAM [ARGS...]\n"
           "  --robots  addresses of the simulated robots, 0..65535 (default 1)\n"
           "  --loss    probability 0..1 that a robot's reply is lost (default 0)\n"
           "  --seed    seed of the random reply loss (default 1)\n";
}

bool parseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end != text.c_str() && *end == '\0';
}

bool parseRobots(const std::string& text, std::vector<long>& robots) {
    robots.clear();
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        double value = 0;
        if (!parseNumber(item, value) || value < 0 || value > 65535 || value != static_cast<long>(value)) return false;
        robots.push_back(static_cast<long>(value));
    }
    return !robots.empty();
}

// Returns 0 on success, else the exit status for a usage error.
int parseOptions(int argc, char** argv, Options& options) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-h" || arg == "--help") {
            usage(std::cout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::cerr << "mirevo-sim: " << arg << " needs a value\n";
            return 2;
        }
        const std::string value = argv[++i];
        double number = 0;
        if (arg == "--robots") {
            if (!parseRobots(value, options.robots)) {
                std::cerr << "mirevo-sim: --robots takes addresses 0..65535 separated by commas\n";
                return 2;
            }
        } else if (arg == "--loss") {
            if (!parseNumber(value, number) || number < 0 || number > 1) {
                std::cerr << "mirevo-sim: --loss takes a probability from 0 to 1\n";
                return 2;
            }
            options.loss = number;
        } else if (arg == "--seed") {
            if (!parseNumber(value, number) || number < 0 || number > 4294967295.0) {
                std::cerr << "mirevo-sim: --seed takes a whole number\n";
                return 2;
            }
            options.seed = static_cast<unsigned>(number);
        } else {
            std::cerr << "mirevo-sim: unknown option " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
    }
    for (; i < argc; ++i) options.program.push_back(argv[i]);
    if (options.program.empty()) {
        usage(std::cerr);
        return 2;
    }
    options.program.push_back(nullptr);
    return 0;
}

std::string describe(const Options& options) {
    std::ostringstream line;
    line << "mirevo-sim: simulating " << options.robots.size()
         << (options.robots.size() == 1 ? " robot" : " robots") << " at address";
    if (options.robots.size() > 1) line << "es";
    for (std::size_t i = 0; i < options.robots.size(); ++i) line << (i == 0 ? " " : ", ") << options.robots[i];
    if (options.loss > 0) line << " (reply loss " << options.loss * 100 << " %, seed " << options.seed << ")";
    return line.str();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = parseOptions(argc, argv, options); status != 0) return status;
    sim::restartUnderPreload(argv);  // the testbed's uevents need the preload here too
    prctl(PR_SET_TIMERSLACK, 1UL);  // each emulated ioctl sleeps briefly in the preload

    // Signals are taken synchronously below; threads started from here inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&signals, s);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);

    auto robots = std::make_shared<sim::RoundRobinResponder>();
    for (long address : options.robots) robots->addRobot(static_cast<std::uint16_t>(address));
    std::unique_ptr<sim::VirtualDongle> dongle;
    try {
        dongle = std::make_unique<sim::VirtualDongle>(
            std::make_shared<sim::LossyResponder>(robots, options.loss, options.seed));
    } catch (const std::exception& e) {
        std::cerr << "mirevo-sim: " << e.what() << "\n";
        return 127;
    }
    std::cerr << describe(options) << std::endl;

    const pid_t child = fork();
    if (child < 0) {
        std::perror("mirevo-sim: fork");
        return 127;
    }
    if (child == 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        execvp(options.program[0], options.program.data());
        std::fprintf(stderr, "mirevo-sim: cannot run %s: %s\n", options.program[0], std::strerror(errno));
        _exit(127);
    }

    int status = 0;
    for (;;) {
        const int s = sigwaitinfo(&signals, nullptr);
        if (s == SIGCHLD) {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) break;
        } else if (s > 0) {
            kill(child, s);  // the program decides how to end; we wait for it
        }
    }
    dongle.reset();  // removes the testbed folder
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}
