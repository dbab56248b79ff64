// The supervisor channel (--control PATH, docs/supervisor.md): a thread of the
// launcher, never on the program's clock, that serves one supervisor at a time
// on a Unix socket, one JSON line per message. It reads the world, holds it
// between two steps (hold.h), changes it while it is held or at a named time,
// and tells the supervisor of steps, contacts, changes and the run's end.
// The socket, the queue and the notifications are in supervisor.cpp, what each
// request does in requests.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "control/hold.h"
#include "world/world.h"

namespace sim::control {

inline constexpr int kProtocolVersion = 1;

class Supervisor {
  public:
    struct Hooks {
        std::function<std::int64_t()> clockNow;  // the run's simulated ns
        std::function<void()> wakeClock;         // the hold has changed
    };
    // Takes the listening socket (control-socket.h) and removes `path` at the end.
    Supervisor(int listenFd, std::string path, std::shared_ptr<world::World> world, Hooks hooks);
    ~Supervisor();
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    void start();
    // The lock that a change to the world takes, as the program's exchanges do (exchange-order.h).
    std::shared_ptr<std::mutex> exchangeOrder() const { return order_; }

    // The keeper's thread: how far the clock may go; the world has taken a whole step.
    std::int64_t furthest() const { return hold_.furthest(); }
    void stepped(std::int64_t ns);
    // A change took effect (with the world locked: it only queues a line).
    void changed(const world::AppliedAction& applied);

    // The launcher's thread: readable once the supervisor asked to stop the run; its exit status then.
    int stopFd() const { return stopFd_; }
    std::optional<int> stopStatus() const;
    // The run has ended with `status`: the supervisor is told, then the channel closes.
    void ended(int status);

  private:
    void run();
    void accept();
    void readClient();
    void handle(const std::string& line);
    nlohmann::json answer(const nlohmann::json& request, const nlohmann::json& id, bool& deferred);
    nlohmann::json change(const nlohmann::json& request, const std::string& command);
    void holdRequest(const nlohmann::json& id, const std::string& command);
    void send(nlohmann::json message);  // any thread
    void flushOut();
    void dropClient();
    void wake();

    int listenFd_;
    std::string path_;
    std::shared_ptr<world::World> world_;
    Hooks hooks_;
    Hold hold_;
    std::shared_ptr<std::mutex> order_ = std::make_shared<std::mutex>();
    int wakeFd_ = -1, stopFd_ = -1;
    std::thread thread_;
    std::atomic<bool> closing_{false};

    mutable std::mutex mutex_;  // what follows, between the channel, the keeper and the launcher
    std::deque<std::string> queue_;  // lines to send
    struct Pending {
        nlohmann::json id;
        std::string command;
    };
    std::optional<Pending> pending_;  // a pause, run or step waiting for the hold
    bool contacts_ = false;
    std::map<std::uint16_t, world::RobotState::Contacts> touching_;
    std::optional<int> stopStatus_;
    bool ended_ = false;

    // The channel thread's own.
    int client_ = -1;
    bool hadClient_ = false;
    std::string in_, out_;
    bool discarding_ = false;  // the rest of a line too long to take
};

}  // namespace sim::control
