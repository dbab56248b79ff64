#include "launcher/output-files.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace sim::launcher {

bool canBeWritten(const std::string& option, const std::string& path, std::string& why) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (access(folder.c_str(), W_OK) != 0) {
        why = option + ": cannot write in " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool startSampler(const Options& options, const records::RunFacts& facts, world::World& world,
                  std::shared_ptr<records::Sampler>& sampler, std::string& why) {
    sampler.reset();
    if (options.log.empty() && options.metrics.empty()) return true;
    records::SamplerSettings settings;
    settings.logPath = options.log;
    settings.metricsPath = options.metrics;
    settings.logEvery = std::int64_t{options.logEvery} * 1'000'000;
    if (options.duration) settings.until = std::llround(*options.duration * 1e9);
    settings.facts = facts;
    auto made = std::make_shared<records::Sampler>(world.arena(), std::move(settings));
    if (!(options.metrics.empty() || canBeWritten("--metrics", options.metrics, why)) || !made->open(why)) return false;
    world.observe(made);
    sampler = std::move(made);
    return true;
}

}  // namespace sim::launcher
