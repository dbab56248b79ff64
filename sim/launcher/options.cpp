#include "options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>

#include "default-world.h"

namespace sim::launcher {
namespace {

constexpr int kMostRobots = 100;

struct BadValue {
    std::string message;
};

// A decimal number that is the whole text, finite.
double number(const std::string& option, const std::string& text, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(value)) {
        throw BadValue{option + " takes " + what + ", not \"" + text + "\""};
    }
    return value;
}

long long wholeNumber(const std::string& option, const std::string& text, long long low, long long high,
                      const std::string& what) {
    const double value = number(option, text, what);
    if (value != std::floor(value) || value < static_cast<double>(low) || value > static_cast<double>(high)) {
        throw BadValue{option + " takes " + what + ", not \"" + text + "\""};
    }
    return static_cast<long long>(value);
}

std::vector<std::uint16_t> addressList(const std::string& text) {
    const std::string what = "robot addresses 0..65535 separated by commas";
    std::vector<std::uint16_t> robots;
    std::set<std::uint16_t> seen;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        const auto address = static_cast<std::uint16_t>(wholeNumber("--robots", item, 0, 65535, what));
        if (!seen.insert(address).second) {
            throw BadValue{"--robots names address " + std::to_string(address) + " more than once"};
        }
        robots.push_back(address);
    }
    if (robots.empty() || (!text.empty() && text.back() == ',')) throw BadValue{"--robots takes " + what};
    if (robots.size() > static_cast<std::size_t>(kMostRobots)) {
        throw BadValue{"--robots takes at most " + std::to_string(kMostRobots) + " robots"};
    }
    return robots;
}

class Formatter : public CLI::Formatter {
  public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "";  // the description starts with it
    }
};

}  // namespace

ParseResult parseOptions(int argc, char** argv, Options& options) {
    CLI::App app{"Usage: mirevo-sim [OPTIONS] [--] PROGRAM [ARGS...]\n\n"
                 "Runs PROGRAM, unchanged, against a virtual USB dongle with simulated robots in a\n"
                 "simulated world, and exits with PROGRAM's exit status (0 when --duration ends it).",
                 "mirevo-sim"};
    app.formatter(std::make_shared<Formatter>());
    app.footer("Robots not placed by the world file are laid out without overlaps. The world's simulated time\n"
               "runs with the wall clock, or with --lockstep 4 ms for each command packet the program sends.");
    app.set_help_flag("-h,--help", "Print this help and exit");
    std::string robots, count, loss, seed, duration;
    options.world = defaultWorldFile();
    app.add_option("--world", options.world, "World file (JSON): arena, obstacles, floor, robots'\n"
                                             "start poses (default: " + options.world + ")")
        ->type_name("FILE");
    auto* robotsOption =
        app.add_option("--robots", robots,
                       "Addresses of the robots, 0..65535, e.g. 1,2,3 (default: the\n"
                       "world file's robots, or one robot at address 1)")
            ->type_name("LIST");
    auto* countOption = app.add_option("--count", count, "Simulate N robots at addresses 1..N (1..100)")
                            ->type_name("N");
    app.add_flag("--noise", options.noise, "Noisy sensors and odometry drift");
    app.add_option("--loss", loss, "Probability 0..1 that a robot's reply is lost (default 0)")->type_name("P");
    app.add_option("--seed", seed, "Seed of the noise and the reply loss (default 1)")->type_name("N");
    app.add_flag("--lockstep", options.lockstep,
                 "Deterministic time: each command packet advances the\nworld by exactly 4 ms");
    app.add_option("--duration", duration,
                   "End PROGRAM after S seconds of simulated time (SIGTERM,\nthen SIGKILL) and exit 0")
        ->type_name("S");
    app.add_option("--svg", options.svg, "At exit, write a picture of the arena and the robots'\npaths (SVG)")
        ->type_name("FILE");
    app.add_option("--pcap", options.pcap, "Write every USB transfer the dongle sees and answers to\n"
                                           "FILE (pcap, Linux usbmon framing, for Wireshark)")
        ->type_name("FILE");
    app.add_flag("--view", options.view,
                 "Show the arena live on the terminal, with the program's\noutput in a strip below it");
    app.prefix_command();  // PROGRAM and everything after it belong to the program

    try {
        app.parse(argc, argv);
        std::vector<std::string> rest = app.remaining();
        if (!rest.empty() && rest.front() == "--") {
            rest.erase(rest.begin());
        } else if (!rest.empty() && rest.front().size() > 1 && rest.front()[0] == '-') {
            throw BadValue{"unknown option " + rest.front() + " (put -- before a program whose name starts with -)"};
        }
        if (rest.empty()) throw BadValue{"no PROGRAM to run (mirevo-sim [OPTIONS] [--] PROGRAM [ARGS...])"};
        options.program = std::move(rest);
        if (robotsOption->count() > 0 && countOption->count() > 0) throw BadValue{"give --robots or --count, not both"};
        if (robotsOption->count() > 0) options.robots = addressList(robots);
        if (countOption->count() > 0) {
            const auto n = wholeNumber("--count", count, 1, kMostRobots, "a number of robots from 1 to 100");
            for (long long a = 1; a <= n; ++a) options.robots.push_back(static_cast<std::uint16_t>(a));
        }
        if (!loss.empty()) {
            options.loss = number("--loss", loss, "a probability from 0 to 1");
            if (options.loss < 0 || options.loss > 1) throw BadValue{"--loss takes a probability from 0 to 1, not \"" + loss + "\""};
        }
        if (!seed.empty()) {
            options.seed = static_cast<unsigned>(wholeNumber("--seed", seed, 0, 4294967295LL, "a whole number 0..4294967295"));
        }
        if (!duration.empty()) {
            const double s = number("--duration", duration, "a positive number of seconds");
            if (s <= 0 || s > 1e7) throw BadValue{"--duration takes a positive number of seconds, not \"" + duration + "\""};
            options.duration = s;
        }
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return {ParseResult::Outcome::Done, 0};
    } catch (const CLI::ParseError& e) {
        std::cerr << "mirevo-sim: " << e.what() << " (see mirevo-sim --help)\n";
        return {ParseResult::Outcome::Error, 2};
    } catch (const BadValue& e) {
        std::cerr << "mirevo-sim: " << e.message << "\n";
        return {ParseResult::Outcome::Error, 2};
    }
    return {};
}

}  // namespace sim::launcher
