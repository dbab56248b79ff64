// The launcher's command line: mirevo-sim [OPTIONS] [--] PROGRAM [ARGS...]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "views/svg-writer.h"
#include "web/listen-address.h"

namespace sim::launcher {

struct Options {
    std::string world;                   // the world file
    std::vector<std::uint16_t> robots;   // empty: the world file's robots, or one at address 1
    bool noise = false, lockstep = false, view = false;
    // On simulated time the program's libusb calls are answered through the fast
    // link's shared memory, unless --usb (or --pcap) asks for the emulated USB device.
    bool usb = false, fastLink = false;
    double loss = 0.0;
    unsigned seed = 1;
    std::optional<double> duration;      // simulated seconds
    std::optional<double> progress;      // --progress: simulated seconds between progress lines
    double speed = 1.0;                  // --speed: times the wall clock; 0: as fast as possible
    bool speedGiven = false;             // --speed given: simulated time, even at 1
    double callCostUs = 1.0;             // --call-cost: simulated µs per call of the program's into the library
    std::string svg;                     // empty: no picture
    std::string log, metrics, eventLog;  // empty: none
    int logEvery = 100;                  // ms of simulated time between log samples
    std::string record, replay;          // --record FILE, --replay FILE (no program then)
    std::string pcap;                    // empty: no capture of the dongle's traffic
    std::string control;                 // --control PATH: the supervisor's socket; empty: none
    views::PathColour svgColour = views::PathColour::Automatic;
    std::optional<web::ListenAddress> web;  // the live page
    std::vector<std::string> program;    // PROGRAM and its arguments
};

// The program runs on simulated time (its clocks and waits follow the world's).
inline bool simulatedTime(const Options& options) { return options.lockstep || options.speedGiven; }

struct ParseResult {
    enum class Outcome { Run, Done, Error } outcome = Outcome::Run;
    int status = 0;  // exit status for Done and Error
};

// Parses the command line; prints the help text or one line about what is
// wrong itself (help: exit 0; anything wrong: exit 2).
ParseResult parseOptions(int argc, char** argv, Options& options);

}  // namespace sim::launcher
