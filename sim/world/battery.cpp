#include "world/floor.h"
#include "world/robot.h"

namespace sim::world {

using namespace scale;

void updateBattery(const Arena& arena, Robot& r, WheelSpeeds speeds, double dt) {
    r.onCharger = onCharger(arena, r.position());
    if (r.onCharger) {
        r.battery = std::min(kBatteryChargedLevel, r.battery + kBatteryChargeRate * dt);
    } else {
        // Absolute speeds, so turning on the spot at 100 and -100 drains like driving at 100.
        const double drain = kBatteryIdleDrain + kBatteryDrivingDrain * (std::abs(speeds.left) + std::abs(speeds.right)) / 2;
        r.battery = std::max(kBatteryEmptyLevel, r.battery - drain * dt);
    }
}

void senseCharge(const Robot& r, Sensors& v) {
    v.charging = r.onCharger && r.battery < kBatteryChargedLevel;
    v.charged = r.onCharger && r.battery >= kBatteryChargedLevel;
}

}  // namespace sim::world
