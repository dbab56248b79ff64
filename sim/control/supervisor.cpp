#include "control/supervisor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>

#include "control/control-socket.h"
#include "control/request-arguments.h"
#include "control/robot-json.h"
#include "world/world-action.h"

namespace sim::control {
namespace {

using nlohmann::json;

constexpr std::size_t kLongestLine = 64 * 1024;
constexpr std::size_t kMostQueued = 256;  // lines: past this the world waits for the supervisor to read
constexpr auto kLastWords = std::chrono::seconds(2);  // for the supervisor to take the end of the run

}  // namespace

Supervisor::Supervisor(int listenFd, std::string path, std::shared_ptr<world::World> world, Hooks hooks)
    : listenFd_(listenFd), path_(std::move(path)), world_(std::move(world)), hooks_(std::move(hooks)) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Supervisor::~Supervisor() {
    closing_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) close(client_);
    stopListening(listenFd_, path_);
    close(wakeFd_);
    close(stopFd_);
}

void Supervisor::start() {
    thread_ = std::thread([this] { run(); });
}

void Supervisor::wake() {
    const std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
        // The counter is full: the thread has wakes to read already.
    }
}

void Supervisor::send(json message) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
        if (queue_.size() >= kMostQueued) hold_.throttle(true);
    }
    wake();
}

std::optional<int> Supervisor::stopStatus() const {
    std::lock_guard lock(mutex_);
    return stopStatus_;
}

void Supervisor::stepped(std::int64_t ns) {
    const Hold::Stepped step = hold_.stepped(ns, world_->packets());
    bool contacts = false;
    std::optional<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        contacts = contacts_;
        if (step.held && pending_) pending.swap(pending_);
    }
    if (step.notify) {
        json note = snapshotJson(world_->snapshotWithReadings(), true);
        note["event"] = "step";
        send(std::move(note));
    }
    if (contacts) {
        const world::Snapshot now = world_->snapshot();
        for (const auto& r : now.robots) {
            world::RobotState::Contacts& before = touching_[r.address];  // the keeper's thread alone
            const std::pair<bool, const char*> kinds[] = {{r.contacts.wall && !before.wall, "wall"},
                                                          {r.contacts.obstacle && !before.obstacle, "obstacle"},
                                                          {r.contacts.robot && !before.robot, "robot"}};
            for (const auto& [began, with] : kinds) {
                if (began) send({{"event", "contact"}, {"time", static_cast<double>(now.nanoseconds) / 1e9}, {"ns", now.nanoseconds}, {"address", r.address}, {"with", with}});
            }
            before = r.contacts;
        }
    }
    if (pending) {
        json reply = timeJson(ns);
        reply["ok"] = true;
        reply["packets"] = world_->packets();
        if (!pending->id.is_null()) reply["id"] = pending->id;
        send(std::move(reply));
    }
}

void Supervisor::changed(const world::AppliedAction& applied) {
    json note = timeJson(applied.nanoseconds);
    note["event"] = "action";
    note["action"] = world::actionJson(applied.action);
    note["source"] = world::sourceOf(applied);
    send(std::move(note));
}

void Supervisor::ended(int status) {
    std::optional<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        pending.swap(pending_);
    }
    hold_.letGo();
    if (pending) {
        json reply{{"ok", false}, {"error", "the run has ended"}};
        if (!pending->id.is_null()) reply["id"] = pending->id;
        send(std::move(reply));
    }
    json note = timeJson(world_->snapshot().nanoseconds);
    note["event"] = "ended";
    note["status"] = status;
    send(std::move(note));
}

void Supervisor::run() {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> giveUpAt;
    for (;;) {
        if (closing_.load() && !giveUpAt) giveUpAt = Clock::now() + kLastWords;
        bool throttled = false;
        {
            std::lock_guard lock(mutex_);
            throttled = queue_.size() >= kMostQueued;
            while (!queue_.empty()) {
                if (client_ >= 0) out_ += queue_.front();
                queue_.pop_front();
            }
            if (throttled) hold_.throttle(false);
        }
        if (throttled) hooks_.wakeClock();  // the world may move again
        if (client_ < 0) out_.clear();
        if (!out_.empty()) flushOut();
        if (giveUpAt && (client_ < 0 || out_.empty() || Clock::now() >= *giveUpAt)) return;

        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {wakeFd_, POLLIN, 0};
        fds[count++] = {listenFd_, POLLIN, 0};
        if (client_ >= 0) fds[count++] = {client_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
        poll(fds, count, giveUpAt ? 100 : -1);
        if (fds[0].revents != 0) {
            std::uint64_t wakes = 0;
            if (read(wakeFd_, &wakes, sizeof wakes) < 0) wakes = 0;
        }
        if (fds[1].revents != 0) accept();
        if (count > 2 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) readClient();
    }
}

void Supervisor::accept() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (client_ >= 0 || hadClient_) {
        const std::string refusal = json{{"ok", false}, {"error", client_ >= 0 ? "another supervisor is connected"
                                                                                 : "the run's supervisor has left"}}
                                        .dump() + "\n";
        if (::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL) < 0) {
            // It went already.
        }
        close(fd);
        return;
    }
    client_ = fd;
    hadClient_ = true;
}

void Supervisor::flushOut() {
    while (!out_.empty()) {
        const ssize_t n = ::send(client_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        dropClient();
        return;
    }
}

// The supervisor has gone: the world runs on unsupervised.
void Supervisor::dropClient() {
    close(client_);
    client_ = -1;
    in_.clear();
    out_.clear();
    {
        std::lock_guard lock(mutex_);
        pending_.reset();
        contacts_ = false;
    }
    hold_.letGo();
    hooks_.wakeClock();
}

void Supervisor::readClient() {
    char chunk[8192];
    for (;;) {
        const ssize_t n = recv(client_, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            dropClient();
            return;
        }
        for (ssize_t i = 0; i < n && client_ >= 0; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                if (!discarding_) handle(in_);
                discarding_ = false;
                in_.clear();
            } else if (!discarding_) {
                in_ += c;
                if (in_.size() > kLongestLine) {
                    send({{"ok", false}, {"error", "a line longer than 64 KiB: not read"}});
                    discarding_ = true;
                    in_.clear();
                }
            }
        }
        if (client_ < 0) return;
    }
}

void Supervisor::handle(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;  // an empty line asks nothing
    const json request = json::parse(line, nullptr, false);
    json id;
    json reply;
    bool deferred = false;
    if (request.is_discarded()) {
        reply = {{"ok", false}, {"error", "not JSON: one JSON object per line"}};
    } else if (!request.is_object()) {
        reply = {{"ok", false}, {"error", "not a JSON object"}};
    } else {
        id = member(request, "id");
        try {
            reply = answer(request, id, deferred);
        } catch (const BadRequest& e) {
            reply = {{"ok", false}, {"error", e.what}};
        } catch (const world::ActionError& e) {
            reply = {{"ok", false}, {"error", (e.place.empty() ? std::string() : "\"" + e.place + "\" ") + e.what()}};
        }
    }
    if (deferred) return;
    if (!reply.contains("ok")) reply["ok"] = true;
    if (!id.is_null()) reply["id"] = id;
    send(std::move(reply));
}

}  // namespace sim::control
