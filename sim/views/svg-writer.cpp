#include "views/svg-writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

#include "views/palette.h"

namespace sim::views {
namespace {

using world::Arena;
using world::FloorMark;
using world::Obstacle;
using world::Point;

constexpr const char* kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";
// An object pushed less than this far gets no path drawn: it would hide under the object.
constexpr double kLeastObjectPath = 2;  // mm

double pathLength(const std::vector<Point>& path) {
    double length = 0;
    for (std::size_t i = 1; i < path.size(); ++i) length += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    return length;
}

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
    }
    return out;
}

// Numbers with at most one decimal: small files, enough for millimetres.
std::string num(double value) {
    if (!std::isfinite(value)) value = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    if (s == "-0") s = "0";
    return s;
}

class Picture {
  public:
    Picture(const Arena& arena, const Trace& trace, PathColour colour) : arena_(arena), trace_(trace) {
        swarm_ = trace.robots().size() > kFewRobots;
        colour_ = colour != PathColour::Automatic ? colour : swarm_ ? PathColour::Robot : PathColour::Led;
        const double size = std::max({arena.width, arena.height, 100.0});
        u_ = size / 1000.0;
        margin_ = 40 * u_;
        legendHeight_ = 110 * u_;
    }

    std::string render() {
        const std::string legendPart = legend();
        legendHeight_ += (keyRows_ - 1) * 1.5 * 19 * u_;
        const double viewWidth = std::max(arena_.width, 0.0) + 2 * margin_;
        const double viewHeight = std::max(arena_.height, 0.0) + 2 * margin_ + legendHeight_;
        const double pixelWidth = 960;
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << num(pixelWidth)
             << "\" height=\"" << num(pixelWidth * viewHeight / viewWidth) << "\" viewBox=\"" << num(-margin_)
             << ' ' << num(-margin_) << ' ' << num(viewWidth) << ' ' << num(viewHeight) << "\" font-family=\""
             << kFont << "\">\n";
        out_ << "<title>" << escape(title()) << "</title>\n";
        out_ << "<rect x=\"" << num(-margin_) << "\" y=\"" << num(-margin_) << "\" width=\"" << num(viewWidth)
             << "\" height=\"" << num(viewHeight) << "\" fill=\"#fbfaf7\"/>\n";
        floor();
        obstacles();
        walls();
        paths();
        objects();
        poses();
        out_ << legendPart;
        out_ << "</svg>\n";
        return out_.str();
    }

  private:
    // Arena millimetres (y up) to picture coordinates (y down).
    double X(double x) const { return x; }
    double Y(double y) const { return arena_.height - y; }
    std::string at(Point p) const { return num(X(p.x)) + ',' + num(Y(p.y)); }

    std::string title() const {
        std::ostringstream t;
        t << (arena_.name.empty() ? "arena" : arena_.name) << " · " << duration() << " · " << robotCount();
        return t.str();
    }
    std::string duration() const {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f s simulated", trace_.endTime());
        return text;
    }
    std::string robotCount() const {
        const std::size_t n = trace_.robots().size();
        return std::to_string(n) + (n == 1 ? " robot" : " robots");
    }

    void mark(const FloorMark& m, const std::string& fill, const std::string& extra) {
        switch (m.kind) {
            case FloorMark::Kind::Rect:
                out_ << "<rect x=\"" << num(X(m.center.x - m.width / 2)) << "\" y=\""
                     << num(Y(m.center.y + m.height / 2)) << "\" width=\"" << num(m.width) << "\" height=\""
                     << num(m.height) << "\" fill=\"" << fill << "\"" << extra << "/>\n";
                break;
            case FloorMark::Kind::Circle:
                out_ << "<circle cx=\"" << num(X(m.center.x)) << "\" cy=\"" << num(Y(m.center.y)) << "\" r=\""
                     << num(m.radius) << "\" fill=\"" << fill << "\"" << extra << "/>\n";
                break;
            case FloorMark::Kind::Line: {
                if (m.points.empty()) break;
                out_ << "<polyline points=\"";
                for (std::size_t i = 0; i < m.points.size(); ++i) out_ << (i ? " " : "") << at(m.points[i]);
                out_ << "\" fill=\"none\" stroke=\"" << fill << "\" stroke-width=\"" << num(m.lineWidth)
                     << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"" << extra << "/>\n";
                break;
            }
        }
    }

    void floor() {
        out_ << "<g id=\"floor\">\n";
        out_ << "<rect x=\"0\" y=\"0\" width=\"" << num(arena_.width) << "\" height=\"" << num(arena_.height)
             << "\" fill=\"" << floorColour(arena_.floorGrey) << "\"/>\n";
        // A faint 100 mm grid gives the picture its scale.
        const double step = arena_.width > 4000 || arena_.height > 4000 ? 500 : 100;
        out_ << "<g stroke=\"#000\" stroke-opacity=\"0.07\" stroke-width=\"" << num(1.5 * u_) << "\">\n";
        for (double x = step; x < arena_.width; x += step)
            out_ << "<line x1=\"" << num(x) << "\" y1=\"0\" x2=\"" << num(x) << "\" y2=\"" << num(arena_.height)
                 << "\"/>\n";
        for (double y = step; y < arena_.height; y += step)
            out_ << "<line x1=\"0\" y1=\"" << num(Y(y)) << "\" x2=\"" << num(arena_.width) << "\" y2=\""
                 << num(Y(y)) << "\"/>\n";
        out_ << "</g>\n";
        for (const FloorMark& m : arena_.floor) mark(m, markColour(m.grey), "");
        // A region the world names (a nest) carries its name.
        for (const FloorMark& m : arena_.floor) {
            if (m.name.empty()) continue;
            const Point c = m.kind == FloorMark::Kind::Line && !m.points.empty() ? m.points.front() : m.center;
            out_ << "<text class=\"region\" x=\"" << num(X(c.x)) << "\" y=\"" << num(Y(c.y) + 6 * u_)
                 << "\" text-anchor=\"middle\" font-size=\"" << num(18 * u_) << "\" fill=\"#ffffff\" fill-opacity=\"0.9\" stroke=\""
                 << kWallColour << "\" stroke-width=\"" << num(3 * u_) << "\" stroke-opacity=\"0.6\" paint-order=\"stroke\">"
                 << escape(m.name) << "</text>\n";
        }
        for (const FloorMark& m : arena_.chargers) {
            mark(m, kChargerFill, std::string(" fill-opacity=\"0.85\" stroke=\"") + kChargerEdge + "\" stroke-dasharray=\"" + num(8 * u_) +
                                   " " + num(5 * u_) + "\" stroke-width=\"" + num(2.5 * u_) + "\"");
            const Point c = m.kind == FloorMark::Kind::Line && !m.points.empty() ? m.points.front() : m.center;
            out_ << "<text x=\"" << num(X(c.x)) << "\" y=\"" << num(Y(c.y) + 6 * u_)
                 << "\" text-anchor=\"middle\" font-size=\"" << num(16 * u_) << "\" fill=\"#3d7a33\">charger</text>\n";
        }
        out_ << "</g>\n";
    }

    // Obstacles stand up from the floor: a soft shadow sets them apart from floor shades.
    void obstacles() {
        out_ << "<g id=\"obstacle-shadows\" fill=\"#000000\" fill-opacity=\"0.16\" stroke=\"#000000\" "
                "stroke-opacity=\"0.16\" transform=\"translate(" << num(5 * u_) << ' ' << num(5 * u_) << ")\">\n";
        obstacleShapes("#000000");
        out_ << "</g>\n";
        out_ << "<g id=\"obstacles\" fill=\"" << kObstacleColour << "\" stroke=\"" << kWallColour
             << "\" stroke-width=\"" << num(2 * u_) << "\">\n";
        obstacleShapes(kObstacleColour);
        out_ << "</g>\n";
    }

    // A box or cylinder at `center` and `angle`, closing its element with `tail`.
    void shape(const Obstacle& o, Point center, double angle, const std::string& tail) {
        if (o.kind == Obstacle::Kind::Box) {
            const double degrees = -angle * 180 / std::numbers::pi;
            out_ << "<rect x=\"" << num(X(center.x) - o.width / 2) << "\" y=\"" << num(Y(center.y) - o.height / 2)
                 << "\" width=\"" << num(o.width) << "\" height=\"" << num(o.height) << "\" rx=\"" << num(3 * u_) << "\"";
            if (std::fabs(degrees) > 1e-9) out_ << " transform=\"rotate(" << num(degrees) << ' ' << at(center) << ")\"";
        } else {
            out_ << "<circle cx=\"" << num(X(center.x)) << "\" cy=\"" << num(Y(center.y)) << "\" r=\"" << num(o.radius) << "\"";
        }
        out_ << tail << "/>\n";
    }

    // Movable obstacles where they ended, a dashed outline where they started,
    // and the path their centre took between, under them all.
    void objects() {
        if (trace_.objects().empty()) return;
        out_ << "<g id=\"objects\" stroke=\"" << kWallColour << "\" stroke-width=\"" << num(2 * u_) << "\">\n";
        for (const world::ObjectState& s : trace_.objects()) {
            const std::vector<Point> path = trace_.objectPath(s.obstacle);
            if (pathLength(path) < kLeastObjectPath) continue;
            out_ << "<polyline class=\"object-path\" data-object=\"" << s.obstacle << "\" points=\"";
            for (std::size_t i = 0; i < path.size(); ++i) out_ << (i ? " " : "") << at(path[i]);
            out_ << "\" fill=\"none\" stroke=\"" << kObjectPathColour << "\" stroke-width=\"" << num(2.5 * u_)
                 << "\" stroke-dasharray=\"" << num(1 * u_) << ' ' << num(4 * u_)
                 << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
        }
        for (const world::ObjectState& s : trace_.objects()) {
            if (s.obstacle >= arena_.obstacles.size()) continue;
            const Obstacle& o = arena_.obstacles[s.obstacle];
            shape(o, o.center, o.angle, " fill=\"none\" stroke-opacity=\"0.5\" stroke-dasharray=\"" + num(4 * u_) + ' ' +
                                            num(3 * u_) + "\" class=\"object-start\"");
            shape(o, s.position, s.angle, " fill=\"" + std::string(kObjectColour) + "\" class=\"object\" data-object=\"" +
                                              std::to_string(s.obstacle) + "\"");
        }
        out_ << "</g>\n";
    }
    bool anyObjectPath() const {
        for (const world::ObjectState& s : trace_.objects()) {
            if (pathLength(trace_.objectPath(s.obstacle)) >= kLeastObjectPath) return true;
        }
        return false;
    }

    void obstacleShapes(const std::string& segmentColour) {
        for (const Obstacle& o : arena_.obstacles) {
            if (o.movable) continue;  // objects() draws it where it is
            switch (o.kind) {
                case Obstacle::Kind::Box:
                case Obstacle::Kind::Cylinder:
                    shape(o, o.center, o.angle, "");
                    break;
                case Obstacle::Kind::Segment:
                    out_ << "<line x1=\"" << num(X(o.from.x)) << "\" y1=\"" << num(Y(o.from.y)) << "\" x2=\""
                         << num(X(o.to.x)) << "\" y2=\"" << num(Y(o.to.y)) << "\" stroke=\"" << segmentColour
                         << "\" stroke-width=\"" << num(std::max(o.thickness, 1.0)) << "\" stroke-linecap=\"square\"/>\n";
                    break;
            }
        }
    }

    void walls() {
        const double t = 14 * u_;
        out_ << "<rect id=\"walls\" x=\"" << num(-t / 2) << "\" y=\"" << num(-t / 2) << "\" width=\""
             << num(arena_.width + t) << "\" height=\"" << num(arena_.height + t) << "\" fill=\"none\" stroke=\""
             << kWallColour << "\" stroke-width=\"" << num(t) << "\" rx=\"" << num(4 * u_) << "\"/>\n";
    }

    void paths() {
        out_ << "<g id=\"paths\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
        if (swarm_) out_ << " stroke-opacity=\"0.7\"";  // crossing paths of a swarm stay apart
        out_ << ">\n";
        const double width = (swarm_ ? 2.5 : 5) * u_;
        for (const RobotTrace* robot : trace_.robots()) {
            std::vector<TraceSample> samples = robot->samples;
            samples.push_back(robot->last);
            out_ << "<g class=\"robot-path\" data-address=\"" << robot->address << "\">\n<title>robot "
                 << robot->address << "</title>\n";
            // A pale halo under the whole path keeps it readable on a dark floor.
            out_ << "<path class=\"halo\" stroke=\"#ffffff\" stroke-opacity=\"" << (swarm_ ? "0.35" : "0.55")
                 << "\" stroke-width=\"" << num(width + 4 * u_) << "\" d=\"" << pathData(samples, 0, samples.size())
                 << "\"/>\n";
            // One stroke per stretch of the same colour; each starts where the last ended.
            std::size_t begin = 0;
            for (std::size_t i = 1; i <= samples.size(); ++i) {
                if (i < samples.size() && colour(*robot, samples[i]) == colour(*robot, samples[begin])) continue;
                const std::size_t end = std::min(i + 1, samples.size());
                out_ << "<path stroke=\"" << hexColour(colour(*robot, samples[begin])) << "\" stroke-width=\""
                     << num(width) << "\" d=\"" << pathData(samples, begin, end) << "\"/>\n";
                begin = i;
            }
            out_ << "</g>\n";
        }
        out_ << "</g>\n";
    }

    // A path's colour at a sample; time comes in ten steps from start to end.
    Rgb colour(const RobotTrace& robot, const TraceSample& s) const {
        switch (colour_) {
            case PathColour::Robot: return robotColour(robot.address);
            case PathColour::Time: {
                const double span = trace_.endTime() - trace_.startTime();
                return timeColour(span > 0 ? std::floor((s.time - trace_.startTime()) / span * 10) / 9 : 0);
            }
            default: return s.colour;
        }
    }

    std::string pathData(const std::vector<TraceSample>& samples, std::size_t begin, std::size_t end) const {
        std::string d;
        for (std::size_t i = begin; i < end; ++i) d += (i == begin ? "M" : " L") + at(samples[i].position);
        if (end - begin == 1) d += " L" + at(samples[begin].position);  // a dot for a robot that never moved
        return d;
    }

    void pose(const TraceSample& s, double radius, bool filled, std::uint16_t address, bool label) {
        const double x = X(s.position.x), y = Y(s.position.y);
        const std::string colour = hexColour(s.colour);
        out_ << "<g class=\"" << (filled ? "end" : "start") << "-pose\" data-address=\"" << address << "\">";
        if (filled) {
            out_ << "<circle cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"" << num(radius) << "\" fill=\""
                 << colour << "\" stroke=\"" << kWallColour << "\" stroke-width=\"" << num(2.5 * u_) << "\"/>";
        } else {
            out_ << "<circle cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"" << num(radius)
                 << "\" fill=\"#ffffff\" fill-opacity=\"0.75\" stroke=\"" << kWallColour << "\" stroke-width=\""
                 << num(2.5 * u_) << "\" stroke-dasharray=\"" << num(5 * u_) << ' ' << num(3 * u_) << "\"/>";
        }
        const double tx = x + std::cos(s.heading) * radius * 1.35, ty = y - std::sin(s.heading) * radius * 1.35;
        out_ << "<line x1=\"" << num(x) << "\" y1=\"" << num(y) << "\" x2=\"" << num(tx) << "\" y2=\"" << num(ty)
             << "\" stroke=\"" << kWallColour << "\" stroke-width=\"" << num(3.5 * u_)
             << "\" stroke-linecap=\"round\"/>";
        if (label) {
            out_ << "<text x=\"" << num(x + radius + 4 * u_) << "\" y=\"" << num(y - radius - 2 * u_)
                 << "\" font-size=\"" << num(15 * u_) << "\" font-weight=\"bold\" fill=\"" << kWallColour
                 << "\" stroke=\"#ffffff\" stroke-width=\"" << num(3 * u_)
                 << "\" stroke-opacity=\"0.8\" paint-order=\"stroke\">" << address << "</text>";
        }
        out_ << "</g>\n";
    }

    void poses() {
        const auto robots = trace_.robots();
        const bool labels = robots.size() <= 24;
        out_ << "<g id=\"poses\">\n";
        for (const RobotTrace* robot : robots) pose(robot->samples.front(), robot->radius, false, robot->address, false);
        for (const RobotTrace* robot : robots) pose(robot->last, robot->radius, true, robot->address, labels);
        out_ << "</g>\n";
    }

    // The legend under the arena: the world's name, the run's summary, the key
    // in rows that wrap before the scale bar, the scale bar. It is drawn before
    // the rest so that the picture's height can hold its rows.
    std::string legend() {
        std::ostringstream saved;
        std::swap(out_, saved);
        const double top = arena_.height + margin_ * 0.9;
        const double f = 19 * u_;
        out_ << "<g id=\"legend\" font-size=\"" << num(f) << "\" fill=\"" << kWallColour << "\">\n";
        out_ << "<text x=\"0\" y=\"" << num(top + f) << "\" font-size=\"" << num(f * 1.25)
             << "\" font-weight=\"bold\">" << escape(arena_.name.empty() ? "arena" : arena_.name) << "</text>\n";
        out_ << "<text id=\"summary\" x=\"0\" y=\"" << num(top + 2.4 * f) << "\">" << escape(duration()) << " · "
             << escape(robotCount()) << "</text>\n";
        const double bar = std::max(arena_.width, arena_.height) > 1500 ? 500 : 100;
        key(top + 3.9 * f, f, arena_.width - bar - 20 * u_);
        // Scale bar at the right.
        const double right = arena_.width;
        out_ << "<line x1=\"" << num(right - bar) << "\" y1=\"" << num(top + f * 0.6) << "\" x2=\"" << num(right)
             << "\" y2=\"" << num(top + f * 0.6) << "\" stroke=\"" << kWallColour << "\" stroke-width=\""
             << num(3 * u_) << "\"/>";
        out_ << "<text x=\"" << num(right - bar / 2) << "\" y=\"" << num(top + f * 1.9)
             << "\" text-anchor=\"middle\">" << num(bar) << " mm</text>\n";
        out_ << "</g>\n";
        std::swap(out_, saved);
        return saved.str();
    }

    // The key: start and end poses, path colours, floor marks, obstacles and
    // movable objects (where they ended, started, and their paths), each
    // entry a swatch and its words, on rows from `y` that end before `limit`.
    void key(double y, double f, double limit) {
        const double r = 9 * u_, swatch = 36 * u_, rowHeight = 1.5 * f;
        double x = 0;
        // Each entry takes its swatch and its words, at about half the font size a letter.
        auto entry = [&](double swatchWidth, const char* words, const auto& draw) {
            const double width = swatchWidth + 6 * u_ + 0.52 * f * static_cast<double>(std::strlen(words));
            if (x > 0 && x + width > limit) {
                x = 0;
                y += rowHeight;
                ++keyRows_;
            }
            draw(x, y - f / 3);
            out_ << "<text x=\"" << num(x + swatchWidth + 6 * u_) << "\" y=\"" << num(y) << "\">" << words << "</text>\n";
            x += width + 18 * u_;
        };
        auto line = [&](double from, double to, double at, Rgb c) {
            out_ << "<line x1=\"" << num(from) << "\" y1=\"" << num(at) << "\" x2=\"" << num(to) << "\" y2=\"" << num(at)
                 << "\" stroke=\"" << hexColour(c) << "\" stroke-width=\"" << num(5 * u_) << "\"/>";
        };
        const std::string outline = " stroke=\"" + std::string(kWallColour) + "\" stroke-width=\"" + num(2 * u_) + "\"";
        const std::string dashes = " stroke-dasharray=\"" + num(4 * u_) + ' ' + num(2.5 * u_) + "\"";
        entry(2 * r, "start", [&](double at, double mid) {
            out_ << "<circle cx=\"" << num(at + r) << "\" cy=\"" << num(mid) << "\" r=\"" << num(r)
                 << "\" fill=\"#ffffff\"" << outline << dashes << "/>";
        });
        entry(2 * r, "end", [&](double at, double mid) {
            out_ << "<circle cx=\"" << num(at + r) << "\" cy=\"" << num(mid) << "\" r=\"" << num(r)
                 << "\" fill=\"#e0533c\"" << outline << "/>";
        });
        const Rgb leds[] = {{255, 43, 43}, {32, 192, 64}, {43, 107, 255}};
        entry(swatch,
              colour_ == PathColour::Robot  ? "path: one colour per robot"
              : colour_ == PathColour::Time ? "path: from start to end of the run"
                                            : "path in the LED colour",
              [&](double at, double mid) {
                  for (int i = 0; i < 3; ++i) {
                      const Rgb c = colour_ == PathColour::Robot ? robotColour(i + 1)
                                    : colour_ == PathColour::Time ? timeColour(i / 2.0)
                                                                  : leds[i];
                      line(at + i * swatch / 3, at + (i + 1) * swatch / 3, mid, c);
                  }
              });
        if (colour_ == PathColour::Led) entry(swatch, "LED off", [&](double at, double mid) { line(at, at + swatch, mid, kUnlitColour); });
        if (!arena_.floor.empty()) {
            entry(swatch, "floor mark", [&](double at, double mid) {
                out_ << "<rect x=\"" << num(at) << "\" y=\"" << num(mid - f * 0.42) << "\" width=\"" << num(swatch)
                     << "\" height=\"" << num(f * 0.8) << "\" fill=\"" << markColour(0) << "\"/>";
            });
        }
        const bool fixed = std::any_of(arena_.obstacles.begin(), arena_.obstacles.end(), [](const Obstacle& o) { return !o.movable; });
        // A box swatch (a disc for objects that are all cylinders): fixed obstacles
        // as drawn, objects in their colour or as the dashed outline of their start.
        auto box = [&](double at, double mid, const std::string& paint, bool disc) {
            if (disc) {
                out_ << "<circle cx=\"" << num(at + r) << "\" cy=\"" << num(mid) << "\" r=\"" << num(r) << "\"" << paint << "/>";
                return;
            }
            out_ << "<rect x=\"" << num(at) << "\" y=\"" << num(mid - f * 0.42) << "\" width=\"" << num(swatch * 0.6)
                 << "\" height=\"" << num(f * 0.8) << "\" rx=\"" << num(3 * u_) << "\"" << paint << "/>";
        };
        if (fixed) {
            entry(swatch * 0.6, "obstacle", [&](double at, double mid) {
                box(at, mid, " fill=\"" + std::string(kObstacleColour) + "\"" + outline, false);
            });
        }
        if (trace_.objects().empty()) return;
        const bool discs = std::all_of(arena_.obstacles.begin(), arena_.obstacles.end(), [](const Obstacle& o) {
            return !o.movable || o.kind == Obstacle::Kind::Cylinder;
        });
        const double width = discs ? 2 * r : swatch * 0.6;
        entry(width, "movable object, where it ended", [&](double at, double mid) {
            box(at, mid, " fill=\"" + std::string(kObjectColour) + "\"" + outline, discs);
        });
        entry(width, "where it started", [&](double at, double mid) {
            box(at, mid, " fill=\"none\" stroke-opacity=\"0.5\"" + outline + dashes, discs);
        });
        if (anyObjectPath()) {
            entry(swatch, "where it was pushed", [&](double at, double mid) {
                out_ << "<line x1=\"" << num(at) << "\" y1=\"" << num(mid) << "\" x2=\"" << num(at + swatch) << "\" y2=\""
                     << num(mid) << "\" stroke=\"" << kObjectPathColour << "\" stroke-width=\"" << num(2.5 * u_)
                     << "\" stroke-dasharray=\"" << num(1 * u_) << ' ' << num(4 * u_) << "\" stroke-linecap=\"round\"/>";
            });
        }
    }

    const Arena& arena_;
    const Trace& trace_;
    bool swarm_ = false;
    PathColour colour_ = PathColour::Led;
    double u_ = 1, margin_ = 40, legendHeight_ = 110;
    int keyRows_ = 1;
    std::ostringstream out_;
};

}  // namespace

std::string renderSvg(const world::Arena& arena, const Trace& trace, PathColour colour) {
    return Picture(arena, trace, colour).render();
}

}  // namespace sim::views
