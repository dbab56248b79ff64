#include "launcher/options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>

#include "launcher/default-world.h"
#include "launcher/run-limits.h"
#include "world/world-file.h"

namespace sim::launcher {
namespace {

using world::kMostRobots;

// Thrown by the checks that follow parsing and caught at the end of parseOptions, which puts the
// launcher's name before the message.
struct BadValue {
    std::string message;
};

// A value an option refuses is told in the launcher's words, "--loss takes a
// probability from 0 to 1, not "2"", in place of the parser's own.
class Refusals {
  public:
    // Wraps `check` in a validator that passes or fails as it does, and notes the refusal on the
    // side. The validator keeps a pointer to this object, which therefore has to live until
    // parsing is over.
    CLI::Validator told(const std::string& option, const std::string& what, const CLI::Validator& check) {
        return CLI::Validator(
            [this, option, what, check](std::string& value) {
                // A CLI11 check may rewrite the text it is given. Working on a copy leaves the
                // option's value alone and lets the message quote what was typed.
                std::string copy = value;
                std::string failure = check(copy);
                // Only the first refusal is kept. The failure is still returned, since that is
                // what makes the parser throw; parseOptions then prints the noted sentence instead
                // of the parser's.
                if (!failure.empty() && first_.empty()) first_ = option + " takes " + what + ", not \"" + value + "\"";
                return failure;
            },
            "");
    }
    const std::string& first() const { return first_; }

  private:
    std::string first_;
};

// A value the run's limits take (run-limits.h), as a number or a whole number.
CLI::Validator accepts(bool (*limit)(double)) {
    return CLI::Validator(
        [limit](std::string& text) {
            double value = 0;
            return CLI::detail::lexical_cast(text, value) && limit(value) ? std::string() : "out of range";
        },
        "");
}
CLI::Validator acceptsWhole(bool (*limit)(long long)) {
    return CLI::Validator(
        [limit](std::string& text) {
            long long value = 0;
            return CLI::detail::lexical_cast(text, value) && limit(value) ? std::string() : "out of range";
        },
        "");
}

// Range checks let NaN through; every number here must be finite.
const CLI::Validator kFinite(
    [](std::string& text) {
        double value = 0;
        // Text that is no number at all fails here as well, with the same message as an infinity
        // or NaN.
        return CLI::detail::lexical_cast(text, value) && std::isfinite(value) ? std::string() : "not a finite number";
    },
    "");

// The parser drops the empty items of a list ("1,", "1,,2"); an address left out is an error here.
void checkNoEmptyAddress(const std::vector<std::string>& own) {
    for (std::size_t i = 0; i < own.size(); ++i) {
        std::string list;
        if (own[i] == "--robots" && i + 1 < own.size()) list = own[i + 1];
        else if (own[i].rfind("--robots=", 0) == 0) list = own[i].substr(std::strlen("--robots="));
        else continue;
        if (list.empty() || list.front() == ',' || list.back() == ',' || list.find(",,") != std::string::npos) {
            throw BadValue{std::string("--robots takes ") + kAddressLimit};
        }
    }
}

void checkAddresses(const std::vector<std::uint16_t>& robots) {
    if (const std::string fault = robotsFault(robots); !fault.empty()) throw BadValue{"--robots " + fault};
}

// A replay takes its world, robots, seed, noise and loss from the recording, and runs no program.
void checkReplay(const CLI::App& app, const std::vector<std::string>& rest) {
    if (!rest.empty()) throw BadValue{"--replay runs no PROGRAM (" + rest.front() + ")"};
    for (const char* taken : {"--world", "--robots", "--count", "--noise", "--loss", "--seed", "--lockstep",
                              "--fast-link", "--usb", "--duration", "--view", "--pcap", "--control"}) {
        if (app.count(taken) > 0) throw BadValue{std::string("--replay takes no ") + taken + " (it runs the recorded world, with no program)"};
    }
}

class Formatter : public CLI::Formatter {
  public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "";  // the description starts with it
    }
};

// The command line as the parser reads it: the options in the order --help
// lists them, one group per function, and what is checked once all are read.
class CommandLine {
  public:
    explicit CommandLine(Options& options);

    void addWorldOptions();
    void addTimeOptions();
    void addRecordOptions();
    void addViewOptions();
    ParseResult parse(int argc, char** argv);

  private:
    void parseAndCheck(int argc, char** argv);
    void chooseTransport();
    CLI::Option* addSeconds(const std::string& name, double& seconds, const std::string& help);
    std::vector<std::string> programAndArgs(int argc, char** argv);

    CLI::App app_;
    Options& options_;
    Refusals refusals_;
    // What is read as text or apart, before it goes into the options.
    int count_ = 0;
    double duration_ = 0, progress_ = 0;
    std::string speed_, svgColour_, webText_;
    const std::map<std::string, views::PathColour> colours_{
        {"id", views::PathColour::Robot}, {"led", views::PathColour::Led}, {"time", views::PathColour::Time}};
    CLI::Option* world_ = nullptr;
    CLI::Option* durationOption_ = nullptr;
    CLI::Option* callCost_ = nullptr;
    CLI::Option* progressOption_ = nullptr;
    CLI::Option* record_ = nullptr;
    CLI::Option* replay_ = nullptr;
    CLI::Option* web_ = nullptr;
    bool fastLinkAsked_ = false;
};

CommandLine::CommandLine(Options& options)
    : app_{"Usage: mirevo-sim [OPTIONS] [--] PROGRAM [ARGS...]\n"
           "       mirevo-sim --replay FILE [--speed N|max] [--svg FILE] [--log FILE] [--metrics FILE]\n"
           "                        [--event-log FILE] [--web [ADDR:]PORT]\n\n"
           "Runs PROGRAM, unchanged, against a virtual USB dongle with simulated robots in a\n"
           "simulated world, and exits with PROGRAM's exit status (0 when --duration ends it).",
           "mirevo-sim"},
      options_(options) {
    app_.formatter(std::make_shared<Formatter>());
    app_.footer("Robots not placed by the world file are laid out without overlaps. The world's simulated time\n"
                "runs with the wall clock, and the program talks to an emulated USB device through its own\n"
                "libusb. With --lockstep or --speed the program's clocks and waits run on simulated time,\n"
                "which moves on whenever the program waits, and the fast link answers the program's libusb\n"
                "calls itself, so its libusb is not exercised (--usb: the emulated device).");
    app_.set_help_flag("-h,--help", "Print this help and exit");
    app_.set_version_flag("--version", "mirevo-sim " MIREVO_SIM_VERSION, "Print the version and exit");
}

// The world and its robots: --world, --robots, --count, --noise, --loss, --seed.
void CommandLine::addWorldOptions() {
    options_.world = defaultWorldFile();
    world_ = app_.add_option("--world", options_.world,
                             "World file (JSON): arena, obstacles, floor, robots'\n"
                             "start poses, or the name of an installed world such as\n"
                             "swarm (default: " + options_.world + ")")
                 ->type_name("FILE");
    auto* robotsOption =
        app_.add_option("--robots", options_.robots,
                        "Addresses of the robots, 0..65535, e.g. 1,2,3 (default: the\n"
                        "world file's robots, or one robot at address 1)")
            ->type_name("LIST")
            ->delimiter(',')
            ->allow_extra_args(false)  // one list per --robots; PROGRAM follows it
            ->check(refusals_.told("--robots", kAddressLimit, acceptsWhole(isAddress)));
    app_.add_option("--count", count_, "Simulate N robots at addresses 1..N (1.." + std::to_string(kMostRobots) + ")")
        ->type_name("N")
        ->check(refusals_.told("--count", "a number of robots from 1 to " + std::to_string(kMostRobots),
                               CLI::Range(1, kMostRobots)))
        ->excludes(robotsOption);
    app_.add_flag("--noise", options_.noise, "Noisy sensors and odometry drift");
    app_.add_option("--loss", options_.loss, "Probability 0..1 that a robot's reply is lost (default 0)")
        ->type_name("P")
        ->check(refusals_.told("--loss", kLossLimit, accepts(isLoss)));
    app_.add_option("--seed", options_.seed, "Seed of the noise and the reply loss (default 1)")
        ->type_name("N")
        ->check(refusals_.told("--seed", kSeedLimit, acceptsWhole(isSeed)));
}

// Time and transport: --lockstep, --speed, --fast-link, --usb, --duration, --progress.
void CommandLine::addTimeOptions() {
    app_.add_flag("--lockstep", options_.lockstep,
                  "Simulated time: the program's clocks and waits follow the\n"
                  "world's clock, which moves on while the program waits, never\n"
                  "faster than the wall clock (or --speed)");
    app_.add_option("--speed", speed_,
                    "Run the world N times as fast as the wall clock, or as fast\n"
                    "as the machine allows (max); the program's clocks and waits\n"
                    "follow simulated time, as with --lockstep (--speed 1 is\n"
                    "--lockstep)")
        ->type_name("N|max")
        ->check(refusals_.told("--speed", "a factor above 0 or max",
                               CLI::IsMember({"max"}) | (kFinite & CLI::PositiveNumber & CLI::Range(0.0, 1e6))));
    callCost_ = app_.add_option("--call-cost", options_.callCostUs,
                                "With --lockstep or --speed: simulated microseconds that each\n"
                                "call of the program's threads into the library, and each\n"
                                "clock read or poll of theirs, costs (default 1); computing\n"
                                "costs nothing, so a busy loop runs the same on every run")
                    ->type_name("US")
                    ->check(refusals_.told("--call-cost", "microseconds from 0 to 1000000",
                                           kFinite & CLI::Range(0.0, 1e6)));
    app_.add_flag("--fast-link", fastLinkAsked_,
                              "With --lockstep or --speed, the default: answer the\n"
                              "program's libusb calls through shared memory, so the\n"
                              "program's libusb is not exercised (the same world for the\n"
                              "same packets as the emulated device)");
    app_.add_flag("--usb", options_.usb,
                         "With --lockstep or --speed: the program's libusb talks to\n"
                         "the emulated USB device, as it does on the wall clock (for\n"
                         "work on USB itself; slower)");
    durationOption_ = addSeconds("--duration", duration_,
                                 "End PROGRAM after S seconds of simulated time (SIGTERM,\nthen SIGKILL) and exit 0");
    progressOption_ = addSeconds("--progress", progress_,
                                 "Every S seconds of simulated time, say on stderr how far\n"
                                 "the run has got (on a terminal a run on simulated time\n"
                                 "also keeps a line in place with its time and speed)");
}

// A span of simulated time, in seconds above 0.
CLI::Option* CommandLine::addSeconds(const std::string& name, double& seconds, const std::string& help) {
    return app_.add_option(name, seconds, help)
        ->type_name("S")
        ->check(refusals_.told(name, kDurationLimit, accepts(isDuration)));
}

// What a run leaves behind: --svg, --log, --log-every, --metrics, --event-log, --record, --replay, --pcap.
void CommandLine::addRecordOptions() {
    app_.add_option("--svg", options_.svg, "At exit, write a picture of the arena and the robots'\npaths (SVG)")
        ->type_name("FILE");
    app_.add_option("--log", options_.log,
                    "Write a CSV row per robot every --log-every of simulated\ntime (FILE.csv.gz: compressed)")
        ->type_name("FILE");
    app_.add_option("--log-every", options_.logEvery, "Milliseconds of simulated time between log rows\n(default 100)")
        ->type_name("MS")
        ->check(refusals_.told("--log-every", "a whole number of milliseconds from 1 to 3600000",
                               CLI::Range(1, 3600000)));
    app_.add_option("--metrics", options_.metrics,
                    "At exit, write what the run amounted to per robot and\nfor the run (JSON)")
        ->type_name("FILE");
    app_.add_option("--event-log", options_.eventLog,
                    "Write each contact as it starts and ends, and the run's\n"
                    "events, one JSON line each with its simulated time")
        ->type_name("FILE");
    record_ = app_.add_option("--record", options_.record,
                              "With --lockstep or --speed: write every command packet\n"
                              "with its simulated time, and the world, robots, seed,\n"
                              "noise and loss, to FILE for --replay")
                  ->type_name("FILE");
    replay_ = app_.add_option("--replay", options_.replay,
                              "Run a recorded run's world again from FILE, with no\n"
                              "PROGRAM (at --speed max unless told), writing its --svg,\n"
                              "--log and --metrics as the run wrote them; with --web,\n"
                              "play it on the page with a timeline (at --speed 1 unless told)")
                  ->type_name("FILE")
                  ->excludes(record_);
    app_.add_option("--control", options_.control,
                    "With --lockstep or --speed: serve a supervisor channel on\n"
                    "the Unix socket PATH (docs/supervisor.md); the world waits\n"
                    "at 0 s for the supervisor to let it run")
        ->type_name("PATH");
    app_.add_option("--pcap", options_.pcap, "Write every USB transfer the dongle sees and answers to\n"
                                             "FILE (pcap, Linux usbmon framing, for Wireshark);\n"
                                             "implies --usb")
        ->type_name("FILE");
}

// Watching a run: --view, --svg-colour, --web.
void CommandLine::addViewOptions() {
    app_.add_flag("--view", options_.view,
                  "Show the arena live on the terminal, with the program's\noutput in a strip below it");
    app_.add_option("--svg-colour", svgColour_,
                    "Colour of the paths: id (one per robot, the default with more\n"
                    "than " + std::to_string(views::kFewRobots) + " robots), led (the LED's colour) or time")
        ->type_name("id|led|time")
        ->check(refusals_.told("--svg-colour", "id, led or time", CLI::IsMember(colours_)));
    web_ = app_.add_option("--web", webText_,
                           "Serve a live page of the run at [ADDR:]PORT (ADDR: 127.0.0.1\n"
                           "unless given; PORT 0: any free port); the URL goes to stderr")
               ->type_name("[ADDR:]PORT");
}

// PROGRAM and its arguments: everything after the options, after a -- if one is given.
std::vector<std::string> CommandLine::programAndArgs(int argc, char** argv) {
    std::vector<std::string> rest = app_.remaining();
    checkNoEmptyAddress(std::vector<std::string>(argv + 1, argv + argc - rest.size()));
    if (!rest.empty() && rest.front() == "--") {
        rest.erase(rest.begin());
    } else if (!rest.empty() && rest.front().size() > 1 && rest.front()[0] == '-') {
        throw BadValue{"unknown option " + rest.front() + " (put -- before a program whose name starts with -)"};
    }
    if (replay_->count() > 0) {
        checkReplay(app_, rest);
        if (speed_.empty()) speed_ = web_->count() > 0 ? "1" : "max";  // the page plays as the run went
    } else if (rest.empty()) throw BadValue{"no PROGRAM to run (mirevo-sim [OPTIONS] [--] PROGRAM [ARGS...])"};
    return rest;
}

// On simulated time the fast link, unless the emulated USB device is asked for.
void CommandLine::chooseTransport() {
    if (fastLinkAsked_ && !simulatedTime(options_)) throw BadValue{"--fast-link needs --lockstep or --speed"};
    if (fastLinkAsked_ && options_.usb) throw BadValue{"give --fast-link or --usb, not both"};
    if (fastLinkAsked_ && !options_.pcap.empty()) {
        throw BadValue{"--pcap captures the emulated USB device's transfers: give it without --fast-link"};
    }
    if (!options_.pcap.empty()) options_.usb = true;
    options_.fastLink = simulatedTime(options_) && !options_.usb;
}

void CommandLine::parseAndCheck(int argc, char** argv) {
    app_.prefix_command();  // PROGRAM and everything after it belong to the program
    app_.parse(argc, argv);
    options_.program = programAndArgs(argc, argv);
    if (world_->count() > 0) options_.world = worldFile(options_.world);
    checkAddresses(options_.robots);
    for (int a = 1; a <= count_; ++a) options_.robots.push_back(static_cast<std::uint16_t>(a));
    if (durationOption_->count() > 0) options_.duration = duration_;
    if (progressOption_->count() > 0) options_.progress = progress_;
    if (!speed_.empty()) {
        options_.speed = speed_ == "max" ? 0.0 : std::stod(speed_);
        options_.speedGiven = true;
    }
    if (!options_.record.empty() && !simulatedTime(options_)) {
        throw BadValue{"--record needs --lockstep or --speed"};
    }
    if (callCost_->count() > 0 && !simulatedTime(options_)) throw BadValue{"--call-cost needs --lockstep or --speed"};
    if (!options_.control.empty() && !simulatedTime(options_)) throw BadValue{"--control needs --lockstep or --speed"};
    chooseTransport();
    if (!svgColour_.empty()) options_.svgColour = colours_.at(svgColour_);
    if (web_->count() > 0) {
        std::string why;
        options_.web = web::parseListenAddress(webText_, web::localAddresses(), why);
        if (!options_.web) throw BadValue{why};
    }
}

// The parser's verdicts in the launcher's words.
ParseResult CommandLine::parse(int argc, char** argv) {
    try {
        parseAndCheck(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app_.help();
        return {ParseResult::Outcome::Done, 0};
    } catch (const CLI::CallForVersion&) {
        std::cout << app_.version() << "\n";
        return {ParseResult::Outcome::Done, 0};
    } catch (const CLI::ExcludesError&) {
        if (record_->count() > 0 && replay_->count() > 0) {
            std::cerr << "mirevo-sim: give --record or --replay, not both\n";
            return {ParseResult::Outcome::Error, 2};
        }
        std::cerr << "mirevo-sim: give --robots or --count, not both\n";
        return {ParseResult::Outcome::Error, 2};
    } catch (const CLI::ParseError& e) {
        if (!refusals_.first().empty()) {
            std::cerr << "mirevo-sim: " << refusals_.first() << "\n";
        } else {
            std::cerr << "mirevo-sim: " << e.what() << " (see mirevo-sim --help)\n";
        }
        return {ParseResult::Outcome::Error, 2};
    } catch (const BadValue& e) {
        std::cerr << "mirevo-sim: " << e.message << "\n";
        return {ParseResult::Outcome::Error, 2};
    }
    return {};
}

}  // namespace

ParseResult parseOptions(int argc, char** argv, Options& options) {
    CommandLine line(options);
    line.addWorldOptions();
    line.addTimeOptions();
    line.addRecordOptions();
    line.addViewOptions();
    return line.parse(argc, argv);
}

}  // namespace sim::launcher
