#include "web/live-page.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "web/decimal-number.h"

namespace sim::web {

LivePage::LivePage(const ListenAddress& address, const std::string& pageFolder, const world::Arena& arena,
                   const world::Snapshot& start, const RunFacts& facts, clock::TimeControl& control)
    : control_(control),
      greeting_(greetingJson(arena, start, facts)),
      server_(address, pageFolder, [this] { return greeting_; }, [this](const std::string& m) { hear(m); }) {}

bool LivePage::wantsFrame(Clock::time_point now) {
    if (now < nextFrame_) return false;
    // Keeps the 40 ms beat when asked in time and drops missed beats after a delay. Due at 100 and
    // asked at 105, the next is due at 140; asked at 300, it is due at 300, with no burst to catch
    // up.
    nextFrame_ = std::max(nextFrame_ + kFrameInterval, now);
    return server_.tabs() > 0;
}

void LivePage::send(const world::Snapshot& snapshot, const std::map<std::uint16_t, double>& replyRates, bool held) {
    FrameClock clock{control_.paused(), held, control_.speed(), 0};
    pace_.note(Clock::now(), snapshot.time);
    clock.pace = pace_.pace();
    server_.publish(frameJson(snapshot, replyRates, clock));
}

void LivePage::sendLast(const world::Snapshot& snapshot, const std::map<std::uint16_t, double>& replyRates) {
    send(snapshot, replyRates, false);
    server_.flush(std::chrono::seconds(1));
}

void LivePage::hear(const std::string& message) {
    // "speed F": F times the wall clock, or "max"; what is not a plain decimal is let be.
    if (message.rfind("speed ", 0) == 0 && control_.canSetSpeed()) {
        const std::string factor = message.substr(6);
        const auto speed = factor == "max" ? std::optional<double>(0) : decimalNumber(factor);
        if (speed && clock::validSpeed(*speed)) control_.setSpeed(*speed);
        return;
    }
    if (!control_.canPause()) return;
    if (message == "pause") control_.pause();
    else if (message == "resume") control_.resume();
    else if (message == "step") control_.step();
}

std::string findPageFolder(const std::string& executableFolder, const std::string& sourceFolder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    // An empty folder is skipped, as it would make the path relative to the current directory.
    if (!executableFolder.empty())
        candidates.push_back(fs::path(executableFolder) / ".." / "share" / "pc-side-mirevo-library" / "web");
    if (!sourceFolder.empty()) candidates.push_back(sourceFolder);
    for (const auto& candidate : candidates) {
        // With an error_code, a missing folder counts as false instead of throwing.
        std::error_code error;
        if (fs::is_regular_file(candidate / "index.html", error))
            return candidate.lexically_normal().string();
    }
    return "";
}

}  // namespace sim::web
