// The arguments of the supervisor's requests, read with one message for
// each fault ("\"until\" must be a time..."), for the channel's two files.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

namespace sim::control {

struct BadRequest {
    std::string what;
};

inline const nlohmann::json& member(const nlohmann::json& request, const char* key) {
    static const nlohmann::json none;
    const auto it = request.find(key);
    return it == request.end() ? none : *it;
}

inline std::int64_t seconds(const nlohmann::json& request, const char* key) {
    const nlohmann::json& v = member(request, key);
    if (!v.is_number() || !(v.get<double>() >= 0) || v.get<double>() > 1e9) {
        throw BadRequest{std::string("\"") + key + "\" must be a time from 0 to 1e9 (seconds)"};
    }
    return std::llround(v.get<double>() * 1e9);
}

inline std::int64_t whole(const nlohmann::json& request, const char* key, std::int64_t fallback, std::int64_t low, std::int64_t high) {
    const nlohmann::json& v = member(request, key);
    if (v.is_null()) return fallback;
    if (!v.is_number_integer() || v.get<std::int64_t>() < low || v.get<std::int64_t>() > high) {
        throw BadRequest{std::string("\"") + key + "\" must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high)};
    }
    return v.get<std::int64_t>();
}

inline bool flag(const nlohmann::json& request, const char* key, bool fallback) {
    const nlohmann::json& v = member(request, key);
    if (v.is_null()) return fallback;
    if (!v.is_boolean()) throw BadRequest{std::string("\"") + key + "\" must be true or false"};
    return v.get<bool>();
}

inline void onlyKeys(const nlohmann::json& request, std::initializer_list<const char*> keys) {
    for (const auto& item : request.items()) {
        bool known = item.key() == "cmd" || item.key() == "id";
        for (const char* k : keys) known = known || item.key() == k;
        if (!known) throw BadRequest{"unknown key \"" + item.key() + "\" for \"" + request["cmd"].get<std::string>() + "\""};
    }
}

inline nlohmann::json timeJson(std::int64_t ns) { return nlohmann::json{{"time", static_cast<double>(ns) / 1e9}, {"ns", ns}}; }

}  // namespace sim::control
