// The supervisor's requests: what each one does and answers (docs/supervisor.md).
#include "control/supervisor.h"

#include <unistd.h>

#include "control/request-arguments.h"
#include "control/robot-json.h"
#include "world/world-action.h"

namespace sim::control {

using nlohmann::json;

json Supervisor::answer(const json& request, const json& id, bool& deferred) {
    const json& cmd = member(request, "cmd");
    if (!cmd.is_string()) throw BadRequest{"no \"cmd\": say what to do"};
    const std::string command = cmd.get<std::string>();
    {
        std::lock_guard lock(mutex_);
        if (ended_) throw BadRequest{"the run has ended"};
    }
    if (command == "hello") {
        onlyKeys(request, {"protocol"});
        const std::int64_t wanted = whole(request, "protocol", kProtocolVersion, 1, 1000000);
        if (wanted != kProtocolVersion) {
            throw BadRequest{"this mirevo-sim speaks protocol " + std::to_string(kProtocolVersion) + ", not " +
                             std::to_string(wanted)};
        }
        const world::Snapshot s = world_->snapshot();
        json addresses = json::array();
        for (const auto& r : s.robots) addresses.push_back(r.address);
        return {{"protocol", kProtocolVersion}, {"server", "mirevo-sim"}, {"time", static_cast<double>(s.nanoseconds) / 1e9}, {"ns", s.nanoseconds},
                {"held", hold_.held()}, {"step_s", static_cast<double>(kWorldStepNs) * 1e-9}, {"robots", addresses}};
    }
    if (command == "time") {
        onlyKeys(request, {});
        const world::Snapshot s = world_->snapshot();
        json reply = snapshotJson(s, false);
        reply["held"] = hold_.held();
        return reply;
    }
    if (command == "state") {
        onlyKeys(request, {});
        json reply = snapshotJson(world_->snapshotWithReadings(), true);
        reply["held"] = hold_.held();
        return reply;
    }
    if (command == "pause" || command == "run" || command == "step" || command == "stop") {
        if (command == "pause") {
            onlyKeys(request, {});
            hold_.pause(hooks_.clockNow());
        } else if (command == "run") {
            onlyKeys(request, {"until"});
            hold_.holdAt(seconds(request, "until"));
        } else if (command == "step") {
            onlyKeys(request, {"exchanges"});
            hold_.holdAfter(world_->packets() + static_cast<std::uint64_t>(whole(request, "exchanges", 1, 1, 1000000000)));
        } else {
            onlyKeys(request, {"status"});
            const int status = static_cast<int>(whole(request, "status", 0, 0, 255));
            hold_.pause(hooks_.clockNow());  // the world stands where the run stops
            {
                std::lock_guard lock(mutex_);
                stopStatus_ = status;
            }
            const std::uint64_t one = 1;
            if (write(stopFd_, &one, sizeof one) < 0) {
                // Told already.
            }
            hooks_.wakeClock();
            return json::object();
        }
        holdRequest(id, command);
        deferred = true;
        return {};
    }
    if (command == "resume") {
        onlyKeys(request, {});
        std::optional<Pending> superseded;
        {
            std::lock_guard lock(mutex_);
            superseded.swap(pending_);
        }
        if (superseded) {
            json reply{{"ok", false}, {"error", "superseded by \"resume\""}};
            if (!superseded->id.is_null()) reply["id"] = superseded->id;
            send(std::move(reply));
        }
        hold_.release();
        hooks_.wakeClock();
        return json::object();
    }
    if (command == "notify") {
        onlyKeys(request, {"every", "wait", "contacts"});
        const std::int64_t every = whole(request, "every", 0, 0, 1000000000);
        const bool wait = flag(request, "wait", false), contacts = flag(request, "contacts", false);
        hold_.notifyEvery(every, wait);
        {
            std::lock_guard lock(mutex_);
            contacts_ = contacts;
        }
        hooks_.wakeClock();
        return json::object();
    }
    if (world::actionKind(command)) return change(request, command);
    throw BadRequest{"unknown command \"" + command + "\""};
}

// pause, run and step answer once the world is held where they say; a later one supersedes.
void Supervisor::holdRequest(const json& id, const std::string& command) {
    std::optional<Pending> superseded;
    bool heldNow = false;
    {
        std::lock_guard lock(mutex_);
        superseded.swap(pending_);
        heldNow = hold_.held();
        if (!heldNow) pending_ = Pending{id, command};
    }
    if (superseded) {
        json reply{{"ok", false}, {"error", "superseded by \"" + command + "\""}};
        if (!superseded->id.is_null()) reply["id"] = superseded->id;
        send(std::move(reply));
    }
    if (heldNow) {
        json reply = timeJson(hold_.worldAt());
        reply["ok"] = true;
        reply["packets"] = world_->packets();
        if (!id.is_null()) reply["id"] = id;
        send(std::move(reply));
    }
    hooks_.wakeClock();
}

json Supervisor::change(const json& request, const std::string& command) {
    const world::WorldAction action = world::readAction(*world::actionKind(command), request, {"cmd", "id", "at"});
    std::string why;
    if (request.contains("at")) {
        const std::int64_t at = seconds(request, "at");
        if (!world_->schedule(at, action, why)) throw BadRequest{why};
        return {{"at", static_cast<double>(at) / 1e9}};
    }
    {
        // Held: nothing steps the world; a packet being answered finishes first.
        std::lock_guard order(*order_);
        if (!hold_.held()) throw BadRequest{"the world is running: pause it first, or give \"at\""};
        if (!world_->apply(action, why)) throw BadRequest{why};
    }
    return json::object();
}

}  // namespace sim::control
