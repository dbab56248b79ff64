#include "launcher/output-files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace sim::launcher {
namespace {

using records::folderOf;

// What names one file: an existing file's device and inode, else its folder resolved and its own name.
std::string identity(const std::string& path) {
    if (struct stat status{}; stat(path.c_str(), &status) == 0) {
        return "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    }
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char folder[PATH_MAX];
    if (realpath(folderOf(path).c_str(), folder) == nullptr) return "path " + path;  // told when it is written
    return "path " + std::string(folder) + "/" + name;
}

}  // namespace

bool canBeWritten(const std::string& option, const std::string& path, std::string& why) {
    const std::string folder = folderOf(path);
    if (access(folder.c_str(), W_OK) != 0) {
        why = option + ": cannot write in " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string outputsThatCollide(const Options& options) {
    std::vector<std::pair<const char*, std::string>> inputs, outputs;
    if (!options.replay.empty()) inputs.emplace_back("the recording", options.replay);
    else inputs.emplace_back("the world file", options.world);
    for (const auto& [option, path] : {std::pair{"--svg", &options.svg}, {"--log", &options.log},
                                       {"--metrics", &options.metrics}, {"--event-log", &options.eventLog},
                                       {"--record", &options.record},
                                       {"--pcap", &options.pcap}, {"--control", &options.control}}) {
        if (!path->empty()) outputs.emplace_back(option, *path);
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string id = identity(outputs[i].second);
        for (const auto& [what, path] : inputs) {
            if (identity(path) == id) {
                return std::string(outputs[i].first) + " names " + what + " " + path + ", which a run only reads";
            }
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (identity(outputs[j].second) == id) {
                return std::string(outputs[j].first) + " and " + outputs[i].first + " name one file, " +
                       outputs[i].second;
            }
        }
    }
    return "";
}

bool startSampler(const Options& options, const records::RunFacts& facts, world::World& world,
                  std::shared_ptr<records::Sampler>& sampler, std::string& why) {
    sampler.reset();
    if (options.log.empty() && options.metrics.empty() && options.eventLog.empty()) return true;
    records::SamplerSettings settings;
    settings.logPath = options.log;
    settings.metricsPath = options.metrics;
    settings.eventLogPath = options.eventLog;
    settings.logEvery = std::int64_t{options.logEvery} * 1'000'000;
    if (options.duration) settings.until = std::llround(*options.duration * 1e9);
    settings.facts = facts;
    auto made = std::make_shared<records::Sampler>(world.arena(), std::move(settings));
    if (!(options.metrics.empty() || canBeWritten("--metrics", options.metrics, why)) || !made->open(why)) return false;
    world.observe(made);
    sampler = std::move(made);
    return true;
}

std::vector<std::string> putInPlace(const std::vector<FinishedOutput>& outputs) {
    std::vector<std::string> failures;
    std::string why;
    for (const FinishedOutput& output : outputs) {
        if (!output.finish(why)) failures.push_back(why);
    }
    for (std::size_t i = 0; failures.empty() && i < outputs.size(); ++i) {
        if (!outputs[i].commit(why)) failures.push_back(why);
    }
    return failures;
}

FinishedOutput pictureOutput(records::PendingFile& file, const std::string& path, const world::Arena& arena,
                             const views::Trace& trace, views::PathColour colour) {
    return {[&file, &path, &arena, &trace, colour](std::string& why) {
                if (!file.open(path, why)) {
                    why = "cannot write the picture: " + path + ": " + why;
                    return false;
                }
                file.write(views::renderSvg(arena, trace, colour));
                if (file.close()) return true;
                why = "cannot write the picture: " + file.error();
                return false;
            },
            [&file](std::string& why) {
                if (file.commit()) return true;
                why = "cannot write the picture: " + file.error();
                return false;
            }};
}

void tellFailures(const std::vector<std::string>& failures, bool firstTold, const std::string& what) {
    for (const std::string& failure : failures) {
        if (!firstTold || failure != failures.front()) std::cerr << "mirevo-sim: " << failure << "\n";
    }
    std::cerr << "mirevo-sim: no output written: the " << what << "'s files are incomplete\n";
}

}  // namespace sim::launcher
