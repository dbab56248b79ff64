#include "world/world-file.h"

#include "world/printable.h"
#include "world/world-action.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <set>
#include <sstream>

namespace sim::world {
namespace {

using nlohmann::json;

constexpr double kLargestArena = 30000;   // mm; odometry reports 16-bit millimetres
constexpr double kFarthest = 100000;      // mm from the arena's origin; the physics computes in float
constexpr double kRobotRadius = 20;       // mm
constexpr double kHeaviestObject = 1000;  // kg
constexpr double kMostFriction = 10;      // a coefficient of friction

// Any finite number of degrees; whole turns are dropped first so that no angle overflows.
double radians(double degrees) { return std::fmod(degrees, 360.0) / 180.0 * std::numbers::pi; }

// Decides whether member() can join a key with a dot. "floorGrey" passes; "2x", "wid th" and the
// empty key do not. The casts to unsigned char are needed because the character functions are
// undefined for negative values, which bytes above 0x7f may have.
bool plainKey(const std::string& key) {
    if (key.empty() || std::isdigit(static_cast<unsigned char>(key[0]))) return false;
    for (const char c : key) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// Reads one JSON document and reports its faults as "FILE: PLACE: WHAT".
class Reader {
  public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const std::string& place, const std::string& what) const {
        throw WorldFileError(printable(file_) + ": " + (place.empty() ? std::string("top level") : printable(place)) +
                             ": " + printable(what));
    }

    // A key that is not a plain name (a typing error, as it may be) is shown quoted.
    static std::string member(const std::string& place, const std::string& key) {
        // Dumped as ASCII-only JSON, so quotes, control characters and non-ASCII letters in the
        // key arrive escaped: the key "wid th" in obstacles[2] gives obstacles[2]["wid th"].
        if (!plainKey(key)) return place + "[" + json(key).dump(-1, ' ', true) + "]";
        return place.empty() ? key : place + "." + key;
    }
    static std::string element(const std::string& place, std::size_t i) {
        return place + "[" + std::to_string(i) + "]";
    }

    // Rejects keys outside the list, so that a misspelt optional key is reported rather than
    // silently replaced by its default. It does not ask for the listed keys to be present;
    // required() does that when a value is read.
    void expectObject(const json& value, const std::string& place, std::initializer_list<const char*> keys) const {
        if (!value.is_object()) fail(place, "must be an object");
        for (const auto& item : value.items()) {
            bool known = false;
            for (const char* k : keys) known = known || item.key() == k;
            if (!known) {
                std::string list;
                for (const char* k : keys) list += std::string(list.empty() ? "" : ", ") + k;
                fail(member(place, item.key()), "unknown key (expected one of: " + list + ")");
            }
        }
    }

    // The reference points into the document, so it must not outlive it.
    const json& required(const json& object, const std::string& place, const char* key) const {
        const auto it = object.find(key);
        if (it == object.end()) fail(member(place, key), "is missing");
        return *it;
    }

    double number(const json& object, const std::string& place, const char* key) const {
        const json& v = required(object, place, key);
        if (!v.is_number()) fail(member(place, key), "must be a number");
        return v.get<double>();
    }
    double number(const json& object, const std::string& place, const char* key, double fallback) const {
        return object.contains(key) ? number(object, place, key) : fallback;
    }
    // A position in mm, within reach of the physics' float arithmetic.
    double coordinate(const json& object, const std::string& place, const char* key) const {
        const double v = number(object, place, key);
        checkCoordinate(v, member(place, key));
        return v;
    }
    void checkCoordinate(double v, const std::string& place) const {
        if (std::fabs(v) > kFarthest) fail(place, "must be from " + format(-kFarthest) + " to " + format(kFarthest) + " (mm)");
    }
    double positive(const json& object, const std::string& place, const char* key, double largest) const {
        const double v = number(object, place, key);
        if (!(v > 0)) fail(member(place, key), "must be a positive number");
        if (v > largest) fail(member(place, key), "must be at most " + format(largest));
        return v;
    }
    bool flag(const json& object, const std::string& place, const char* key, bool fallback) const {
        if (!object.contains(key)) return fallback;
        const json& v = object.at(key);
        if (!v.is_boolean()) fail(member(place, key), "must be true or false");
        return v.get<bool>();
    }
    double range(const json& object, const std::string& place, const char* key, double low, double high, double fallback) const {
        const double v = number(object, place, key, fallback);
        if (!(v >= low && v <= high)) fail(member(place, key), "must be a number from " + format(low) + " to " + format(high));
        return v;
    }
    double grey(const json& object, const std::string& place, const char* key, double fallback) const {
        const double v = number(object, place, key, fallback);
        if (v < 0 || v > 1) fail(member(place, key), "must be a grey level from 0 (black) to 1 (white)");
        return v;
    }
    long integer(const json& object, const std::string& place, const char* key, long low, long high) const {
        const json& v = required(object, place, key);
        if (!v.is_number_integer() || v.get<long long>() < low || v.get<long long>() > high) {
            fail(member(place, key), "must be a whole number from " + std::to_string(low) + " to " +
                                         std::to_string(high));
        }
        return static_cast<long>(v.get<long long>());
    }
    bool flag(const json& object, const std::string& place, const char* key) const {
        const json& v = required(object, place, key);
        if (!v.is_boolean()) fail(member(place, key), "must be true or false");
        return v.get<bool>();
    }
    std::string text(const json& object, const std::string& place, const char* key) const {
        const json& v = required(object, place, key);
        if (!v.is_string()) fail(member(place, key), "must be a string");
        return v.get<std::string>();
    }
    Point point(const json& value, const std::string& place) const {
        if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
            fail(place, "must be a point [x, y] in mm");
        }
        const Point p{value[0].get<double>(), value[1].get<double>()};
        checkCoordinate(p.x, element(place, 0));
        checkCoordinate(p.y, element(place, 1));
        return p;
    }
    const json& array(const json& object, const std::string& place, const char* key) const {
        const json& v = required(object, place, key);
        if (!v.is_array()) fail(member(place, key), "must be an array");
        return v;
    }

    // Stream formatting drops trailing zeros: 30000 is shown as "30000", where std::to_string
    // would give "30000.000000". It keeps six significant digits, enough for the limits used here.
    static std::string format(double v) {
        std::ostringstream out;
        out << v;
        return out.str();
    }

  private:
    std::string file_;
};

std::string lineAndColumn(const std::string& text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Builds the document as nlohmann's own parser does, but keeps where a fault
// is: a number too large for a double is reported without a place otherwise.
class ErrorKeepingParser : public nlohmann::detail::json_sax_dom_parser<json> {
  public:
    // The false turns off the base parser's exceptions; a fault is then signalled by the return
    // value of sax_parse.
    explicit ErrorKeepingParser(json& doc) : json_sax_dom_parser(doc, false) {}
    // Hides the base class's function of the same name instead of overriding it. sax_parse is a
    // template on the handler's type, so it finds this one as long as it is given a pointer to
    // ErrorKeepingParser itself.
    template <class Exception>
    bool parse_error(std::size_t byte, const std::string& token, const Exception& e) {
        errorAt = byte;
        const std::string what = e.what();
        if (const auto detail = what.find("syntax error"); detail != std::string::npos) {
            // Keeps the message from "syntax error" on and drops the library's prefix, since the
            // place is reported separately.
            error = what.substr(detail);
        } else if (what.find("number overflow") != std::string::npos) {
            // The position given is the number's last byte. With 1e999 ending at byte 10, its five
            // characters start at 10 + 1 - 5 = 6. The comparison keeps the unsigned subtraction
            // from wrapping round.
            errorAt = byte + 1 > token.size() ? byte + 1 - token.size() : 1;  // where the number starts
            error = "a number outside the range of a double";
        } else {
            error = what;
        }
        // Returning false stops the parse, so the first fault is the one kept.
        return false;
    }
    std::size_t errorAt = 0;
    std::string error;
};

// A box or cylinder may be movable, with its mass and its friction on the floor.
void readMovable(const Reader& r, const json& o, const std::string& place, Obstacle& ob) {
    ob.movable = r.flag(o, place, "movable", false);
    if (!ob.movable) {
        for (const char* key : {"mass", "friction"}) {
            if (o.contains(key)) r.fail(Reader::member(place, key), "belongs to a movable obstacle (\"movable\": true)");
        }
        return;
    }
    ob.mass = r.positive(o, place, "mass", kHeaviestObject);
    ob.friction = r.range(o, place, "friction", 0, kMostFriction, scale::kObjectFloorFriction);
}

Obstacle readObstacle(const Reader& r, const json& o, const std::string& place) {
    if (!o.is_object()) r.fail(place, "must be an object");
    const std::string type = r.text(o, place, "type");
    Obstacle ob;
    if (type == "box") {
        r.expectObject(o, place, {"type", "x", "y", "width", "height", "angle", "movable", "mass", "friction"});
        ob.kind = Obstacle::Kind::Box;
        ob.center = {r.coordinate(o, place, "x"), r.coordinate(o, place, "y")};
        ob.width = r.positive(o, place, "width", kLargestArena);
        ob.height = r.positive(o, place, "height", kLargestArena);
        ob.angle = radians(r.number(o, place, "angle", 0));
    } else if (type == "cylinder") {
        r.expectObject(o, place, {"type", "x", "y", "radius", "movable", "mass", "friction"});
        ob.kind = Obstacle::Kind::Cylinder;
        ob.center = {r.coordinate(o, place, "x"), r.coordinate(o, place, "y")};
        ob.radius = r.positive(o, place, "radius", kLargestArena);
    } else if (type == "segment") {
        r.expectObject(o, place, {"type", "from", "to", "thickness"});
        ob.kind = Obstacle::Kind::Segment;
        ob.from = r.point(r.required(o, place, "from"), Reader::member(place, "from"));
        ob.to = r.point(r.required(o, place, "to"), Reader::member(place, "to"));
        ob.thickness = o.contains("thickness") ? r.positive(o, place, "thickness", 1000) : 10.0;
        if (std::hypot(ob.to.x - ob.from.x, ob.to.y - ob.from.y) < 1.0) {
            r.fail(Reader::member(place, "to"), "must lie at least 1 mm from \"from\"");
        }
    } else {
        r.fail(Reader::member(place, "type"), "must be \"box\", \"cylinder\" or \"segment\"");
    }
    readMovable(r, o, place, ob);
    return ob;
}

FloorMark readMark(const Reader& r, const json& m, const std::string& place, bool withGrey) {
    if (!m.is_object()) r.fail(place, "must be an object");
    const std::string type = r.text(m, place, "type");
    FloorMark mark;
    auto keys = [&](std::initializer_list<const char*> shape, std::initializer_list<const char*> shapeWithGrey) {
        r.expectObject(m, place, withGrey ? shapeWithGrey : shape);
    };
    if (type == "rect") {
        keys({"type", "x", "y", "width", "height"}, {"type", "x", "y", "width", "height", "grey", "name"});
        mark.kind = FloorMark::Kind::Rect;
        mark.center = {r.coordinate(m, place, "x"), r.coordinate(m, place, "y")};
        mark.width = r.positive(m, place, "width", kLargestArena);
        mark.height = r.positive(m, place, "height", kLargestArena);
    } else if (type == "circle") {
        keys({"type", "x", "y", "radius"}, {"type", "x", "y", "radius", "grey", "name"});
        mark.kind = FloorMark::Kind::Circle;
        mark.center = {r.coordinate(m, place, "x"), r.coordinate(m, place, "y")};
        mark.radius = r.positive(m, place, "radius", kLargestArena);
    } else if (type == "line") {
        keys({"type", "points", "width"}, {"type", "points", "width", "grey", "name"});
        mark.kind = FloorMark::Kind::Line;
        const std::string pointsPlace = Reader::member(place, "points");
        const json& points = r.array(m, place, "points");
        if (points.size() < 2) r.fail(pointsPlace, "must hold at least two points");
        for (std::size_t i = 0; i < points.size(); ++i) {
            mark.points.push_back(r.point(points[i], Reader::element(pointsPlace, i)));
        }
        mark.lineWidth = r.positive(m, place, "width", kLargestArena);
    } else {
        r.fail(Reader::member(place, "type"), "must be \"rect\", \"circle\" or \"line\"");
    }
    mark.grey = withGrey ? r.grey(m, place, "grey", 0.0) : 0.0;
    if (m.contains("name")) {
        mark.name = r.text(m, place, "name");
        if (mark.name.empty() || printable(mark.name) != mark.name) {
            r.fail(Reader::member(place, "name"), "must be a name on one line, without control characters");
        }
    }
    return mark;
}

// The robots' bodies and motors, each figure optional.
BodyFigures readBodies(const Reader& r, const json& o, const std::string& place) {
    r.expectObject(o, place, {"robotMass", "accelerationLimit", "motorForce", "rollingResistance", "lateralGrip",
                              "bodyFriction"});
    BodyFigures b;
    const auto optional = [&](const char* key, double fallback, double largest) {
        return o.contains(key) ? r.positive(o, place, key, largest) : fallback;
    };
    b.robotMass = optional("robotMass", b.robotMass, 10);
    b.accelerationLimit = optional("accelerationLimit", b.accelerationLimit, 100000);
    b.motorForce = optional("motorForce", b.motorForce, 100);
    b.rollingResistance = r.range(o, place, "rollingResistance", 0, kMostFriction, b.rollingResistance);
    b.lateralGrip = optional("lateralGrip", b.lateralGrip, kMostFriction);
    b.bodyFriction = r.range(o, place, "bodyFriction", 0, kMostFriction, b.bodyFriction);
    return b;
}

RobotPlacement readRobot(const Reader& r, const json& o, const std::string& place, const Arena& arena) {
    r.expectObject(o, place, {"address", "x", "y", "heading", "selector", "tvRemote"});
    RobotPlacement p;
    p.address = static_cast<std::uint16_t>(r.integer(o, place, "address", 0, 65535));
    const bool hasX = o.contains("x"), hasY = o.contains("y");
    if (hasX != hasY) r.fail(Reader::member(place, hasX ? "y" : "x"), "is missing (give both x and y, or neither)");
    if (hasX) {
        const Point at{r.number(o, place, "x"), r.number(o, place, "y")};
        if (at.x < kRobotRadius || at.x > arena.width - kRobotRadius) {
            r.fail(Reader::member(place, "x"), "must lie inside the arena, from " + Reader::format(kRobotRadius) +
                                                   " to " + Reader::format(arena.width - kRobotRadius));
        }
        if (at.y < kRobotRadius || at.y > arena.height - kRobotRadius) {
            r.fail(Reader::member(place, "y"), "must lie inside the arena, from " + Reader::format(kRobotRadius) +
                                                   " to " + Reader::format(arena.height - kRobotRadius));
        }
        p.position = at;
    }
    p.heading = radians(r.number(o, place, "heading", 0));
    p.headingGiven = o.contains("heading");
    if (o.contains("selector")) p.selector = static_cast<std::uint8_t>(r.integer(o, place, "selector", 0, 255));
    if (o.contains("tvRemote")) p.tvRemote = static_cast<std::uint8_t>(r.integer(o, place, "tvRemote", 0, 255));
    return p;
}

// "placement": { "random": true, "min_spacing": MM, "region": { "x", "y", "width", "height" } }.
StartPlacement readPlacement(const Reader& r, const json& o, const Arena& arena) {
    const std::string place = "placement";
    r.expectObject(o, place, {"random", "min_spacing", "region"});
    StartPlacement p;
    p.random = r.flag(o, place, "random");
    if (!p.random) {
        for (const char* key : {"min_spacing", "region"}) {
            if (o.contains(key)) r.fail(Reader::member(place, key), "needs \"random\": true");
        }
        return p;
    }
    if (o.contains("min_spacing")) {
        p.minSpacing = r.positive(o, place, "min_spacing", kLargestArena);
        if (p.minSpacing < 2 * kRobotRadius) {
            r.fail(Reader::member(place, "min_spacing"), "must be at least " + Reader::format(2 * kRobotRadius) +
                                                             " (mm between two robots' centres: they would overlap)");
        }
    }
    if (o.contains("region")) {
        const std::string at = Reader::member(place, "region");
        const json& g = r.required(o, place, "region");
        r.expectObject(g, at, {"x", "y", "width", "height"});
        Region region{r.number(g, at, "x"), r.number(g, at, "y"), r.positive(g, at, "width", kLargestArena),
                      r.positive(g, at, "height", kLargestArena)};
        if (region.x < 0 || region.y < 0 || region.x + region.width > arena.width ||
            region.y + region.height > arena.height) {
            r.fail(at, "must lie inside the arena (0, 0 to " + Reader::format(arena.width) + ", " +
                           Reader::format(arena.height) + ")");
        }
        if (region.width < 2 * kRobotRadius || region.height < 2 * kRobotRadius) {
            r.fail(at, "must be at least " + Reader::format(2 * kRobotRadius) + " mm wide and high (one robot)");
        }
        p.region = region;
    }
    return p;
}

// An event: "at" seconds or "when" a robot "enters" a region, and one action.
ScenarioEvent readEvent(const Reader& r, const json& o, const std::string& place, const Arena& arena) {
    if (!o.is_object()) r.fail(place, "must be an object");
    ScenarioEvent e;
    std::string actionKey;
    for (const auto& item : o.items()) {
        if (item.key() == "at" || item.key() == "when") continue;
        if (!actionKind(item.key())) {
            r.fail(Reader::member(place, item.key()),
                   "unknown key (expected \"at\" or \"when\", and one of: place, lift, put_back, silence, battery)");
        }
        if (!actionKey.empty()) r.fail(Reader::member(place, item.key()), "an event does one thing; \"" + actionKey + "\" is given already");
        actionKey = item.key();
    }
    if (actionKey.empty()) r.fail(place, "needs one of: place, lift, put_back, silence, battery");
    if (o.contains("at") == o.contains("when")) r.fail(place, "needs \"at\" (seconds) or \"when\", one of them");
    if (o.contains("at")) {
        const double at = r.number(o, place, "at");
        if (!(at >= 0 && at <= 1e9)) r.fail(Reader::member(place, "at"), "must be a time from 0 to 1e9 (seconds)");
        e.at = std::llround(at * 1e9);
    } else {
        const std::string wherePlace = Reader::member(place, "when");
        const json& when = o["when"];
        r.expectObject(when, wherePlace, {"address", "enters"});
        ScenarioEvent::Entry entry;
        entry.address = static_cast<std::uint16_t>(r.integer(when, wherePlace, "address", 0, 65535));
        const std::string regionPlace = Reader::member(wherePlace, "enters");
        const json& region = r.required(when, wherePlace, "enters");
        r.expectObject(region, regionPlace, {"x", "y", "width", "height"});
        entry.region = {r.coordinate(region, regionPlace, "x"), r.coordinate(region, regionPlace, "y"),
                        r.positive(region, regionPlace, "width", kLargestArena),
                        r.positive(region, regionPlace, "height", kLargestArena)};
        e.when = entry;
    }
    const std::string actionPlace = Reader::member(place, actionKey);
    try {
        e.action = readAction(*actionKind(actionKey), o[actionKey], {});
    } catch (const ActionError& error) {
        r.fail(error.place.empty() ? actionPlace : Reader::member(actionPlace, error.place), error.what());
    }
    if (e.action.position) {
        const Point p = *e.action.position;
        if (p.x < kRobotRadius || p.x > arena.width - kRobotRadius || p.y < kRobotRadius || p.y > arena.height - kRobotRadius) {
            r.fail(Reader::member(actionPlace, p.x < kRobotRadius || p.x > arena.width - kRobotRadius ? "x" : "y"),
                   "must lie inside the arena, a robot's radius (20 mm) from its walls");
        }
    }
    return e;
}

}  // namespace

WorldFile parseWorldFile(const std::string& text, const std::string& name) {
    const Reader r(name);
    json doc;
    ErrorKeepingParser parser(doc);
    if (!json::sax_parse(text, &parser)) r.fail(lineAndColumn(text, parser.errorAt), "not valid JSON (" + parser.error + ")");
    r.expectObject(doc, "", {"name", "width", "height", "floorGrey", "obstacles", "floor", "chargers", "robots", "placement",
                            "events", "bodies"});

    WorldFile file;
    Arena& a = file.arena;
    a.name = doc.contains("name") ? r.text(doc, "", "name") : std::string();
    if (printable(a.name) != a.name) r.fail("name", "must be one line without control characters");
    a.width = r.positive(doc, "", "width", kLargestArena);
    a.height = r.positive(doc, "", "height", kLargestArena);
    if (a.width < 2 * kRobotRadius) r.fail("width", "must be at least " + Reader::format(2 * kRobotRadius) + " (one robot)");
    if (a.height < 2 * kRobotRadius) r.fail("height", "must be at least " + Reader::format(2 * kRobotRadius) + " (one robot)");
    a.floorGrey = r.grey(doc, "", "floorGrey", 1.0);
    if (doc.contains("bodies")) a.bodies = readBodies(r, doc.at("bodies"), "bodies");

    if (doc.contains("obstacles")) {
        const json& list = r.array(doc, "", "obstacles");
        for (std::size_t i = 0; i < list.size(); ++i) a.obstacles.push_back(readObstacle(r, list[i], Reader::element("obstacles", i)));
    }
    if (doc.contains("floor")) {
        const json& list = r.array(doc, "", "floor");
        for (std::size_t i = 0; i < list.size(); ++i) a.floor.push_back(readMark(r, list[i], Reader::element("floor", i), true));
    }
    if (doc.contains("chargers")) {
        const json& list = r.array(doc, "", "chargers");
        for (std::size_t i = 0; i < list.size(); ++i) {
            FloorMark m = readMark(r, list[i], Reader::element("chargers", i), false);
            if (m.kind == FloorMark::Kind::Line) r.fail(Reader::element("chargers", i) + ".type", "must be \"rect\" or \"circle\"");
            a.chargers.push_back(m);
        }
    }
    if (doc.contains("robots")) {
        const json& list = r.array(doc, "", "robots");
        if (list.size() > static_cast<std::size_t>(kMostRobots)) {
        r.fail("robots", "holds " + std::to_string(list.size()) + " robots; at most " + std::to_string(kMostRobots) +
                             " fit the radio link");
    }
        std::set<std::uint16_t> seen;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string place = Reader::element("robots", i);
            RobotPlacement p = readRobot(r, list[i], place, a);
            if (!seen.insert(p.address).second) r.fail(place + ".address", "address " + std::to_string(p.address) + " is given twice");
            file.robots.push_back(p);
        }
    }
    if (doc.contains("placement")) file.placement = readPlacement(r, doc["placement"], a);
    if (doc.contains("events")) {
        const json& list = r.array(doc, "", "events");
        for (std::size_t i = 0; i < list.size(); ++i) file.events.push_back(readEvent(r, list[i], Reader::element("events", i), a));
    }
    return file;
}

WorldFile loadWorldFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw WorldFileError(path + ": cannot be read: " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        throw WorldFileError(path + ": is a folder, not a world file");
    }
    // Read at most one byte past the limit: a device such as /dev/zero never ends.
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            throw WorldFileError(path + ": cannot be read: " + std::strerror(error));
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > kLargestWorldFile) {
            close(fd);
            throw WorldFileError(path + ": is larger than " + std::to_string(kLargestWorldFile >> 20) +
                                 " MiB, too large for a world file");
        }
    }
    close(fd);
    return parseWorldFile(text, path);
}

}  // namespace sim::world
