#include "world/floor.h"
#include "world/robot.h"

namespace sim::world {

using namespace scale;

void senseGround(const Arena& arena, const Robot& r, NoiseStream& noise, Sensors& v) {
    static constexpr double kGroundAngles[4] = {60, 15, -15, -60};  // left, front-left, front-right, right
    const double heading = r.heading();
    const Point c = r.position();
    for (int s = 0; s < 4; ++s) {
        const double a = heading + radians(kGroundAngles[s]);
        const Point under{c.x + 15 * std::cos(a), c.y + 15 * std::sin(a)};
        const double grey = floorGreyAt(arena, under);
        noise.skipTo(draws::ground(s));
        v.ground[s] = clamp16(std::max(0.0, kGroundBlack + (kGroundWhite - kGroundBlack) * grey + r.groundBias[s] + noise.gauss(3)));
    }
}

void senseGroundAmbient(const Robot& r, NoiseStream& noise, Sensors& v) {
    for (int s = 0; s < 4; ++s) {
        noise.skipTo(draws::groundAmbient(s));
        v.groundAmbient[s] = clamp16(std::max(0.0, r.groundAmbientBias[s] + noise.gauss(1)));
    }
}

}  // namespace sim::world
