#include "world/world-action.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace sim::world {
namespace {

using nlohmann::json;

constexpr double kFarthest = 100000;  // mm, as for the world file's positions
constexpr double kHighestLevel = 1023;  // the battery's 10-bit ADC

double number(const json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end()) throw ActionError(key, "is missing");
    if (!it->is_number()) throw ActionError(key, "must be a number");
    return it->get<double>();
}

double coordinate(const json& o, const char* key) {
    const double v = number(o, key);
    if (!(std::fabs(v) <= kFarthest)) throw ActionError(key, "must be from -100000 to 100000 (mm)");
    return v;
}

double radiansOf(const json& o) {
    if (!o.contains("heading")) return 0;
    return std::fmod(number(o, "heading"), 360.0) / 180.0 * std::numbers::pi;
}

void onlyKeys(const json& o, std::initializer_list<const char*> keys, std::initializer_list<const char*> ignored) {
    if (!o.is_object()) throw ActionError("", "must be an object");
    for (const auto& item : o.items()) {
        bool known = false;
        for (const char* k : keys) known = known || item.key() == k;
        for (const char* k : ignored) known = known || item.key() == k;
        if (known) continue;
        std::string list;
        for (const char* k : keys) list += std::string(list.empty() ? "" : ", ") + k;
        throw ActionError(item.key(), "unknown key (expected one of: " + list + ")");
    }
}

constexpr std::pair<WorldAction::Kind, const char*> kNames[] = {
    {WorldAction::Kind::Place, "place"},     {WorldAction::Kind::Lift, "lift"},
    {WorldAction::Kind::PutBack, "put_back"}, {WorldAction::Kind::Silence, "silence"},
    {WorldAction::Kind::Battery, "battery"},
};

}  // namespace

const char* actionName(WorldAction::Kind kind) {
    for (const auto& [k, name] : kNames) {
        if (k == kind) return name;
    }
    return "?";
}

std::optional<WorldAction::Kind> actionKind(const std::string& name) {
    for (const auto& [k, n] : kNames) {
        if (name == n) return k;
    }
    return std::nullopt;
}

WorldAction readAction(WorldAction::Kind kind, const json& o, std::initializer_list<const char*> ignored) {
    WorldAction a;
    a.kind = kind;
    switch (kind) {
        case WorldAction::Kind::Place: onlyKeys(o, {"address", "x", "y", "heading"}, ignored); break;
        case WorldAction::Kind::Lift: onlyKeys(o, {"address"}, ignored); break;
        case WorldAction::Kind::PutBack: onlyKeys(o, {"address", "x", "y", "heading"}, ignored); break;
        case WorldAction::Kind::Silence: onlyKeys(o, {"address", "on"}, ignored); break;
        case WorldAction::Kind::Battery: onlyKeys(o, {"address", "level"}, ignored); break;
    }
    const auto address = o.find("address");
    if (address == o.end()) throw ActionError("address", "is missing");
    if (!address->is_number_integer() || address->get<long long>() < 0 || address->get<long long>() > 65535) {
        throw ActionError("address", "must be a whole number from 0 to 65535");
    }
    a.address = static_cast<std::uint16_t>(address->get<long long>());
    const bool hasX = o.contains("x"), hasY = o.contains("y");
    if (kind == WorldAction::Kind::Place || hasX || hasY) {
        if (hasX != hasY && (hasX || hasY)) throw ActionError(hasX ? "y" : "x", "is missing (give both x and y)");
        a.position = Point{coordinate(o, "x"), coordinate(o, "y")};
    }
    if (o.contains("heading") && !a.position) throw ActionError("heading", "needs x and y");
    a.heading = radiansOf(o);
    if (kind == WorldAction::Kind::Silence && o.contains("on")) {
        if (!o["on"].is_boolean()) throw ActionError("on", "must be true or false");
        a.on = o["on"].get<bool>();
    }
    if (kind == WorldAction::Kind::Battery) {
        a.level = number(o, "level");
        if (!(a.level >= 0 && a.level <= kHighestLevel)) throw ActionError("level", "must be from 0 to 1023 (ADC units)");
    }
    return a;
}

json actionJson(const WorldAction& a) {
    json o{{"cmd", actionName(a.kind)}, {"address", a.address}};
    if (a.position) {
        o["x"] = a.position->x;
        o["y"] = a.position->y;
        o["heading"] = a.heading * 180.0 / std::numbers::pi;
    }
    if (a.kind == WorldAction::Kind::Silence) o["on"] = a.on;
    if (a.kind == WorldAction::Kind::Battery) o["level"] = a.level;
    return o;
}

}  // namespace sim::world
