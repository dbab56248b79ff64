// The simulated robot's body, drive and sensor scales, in one place. They are
// documented for users in sim/worlds/README.md; keep the two in step.
#pragma once

namespace sim::world::scale {

// Body and drive.
inline constexpr double kBodyRadius = 20;   // mm (4 cm across)
inline constexpr double kWheelTrack = 36;   // mm between the two wheels' contact points
inline constexpr double kSpeedUnit = 5;     // mm/s of wheel travel per unit of a speed byte
inline constexpr double kStepsPerMm = 5;    // motor steps per mm of wheel travel

// Proximity: reflection = kProxAtContact * (1 - d / kProxRange)^3 for a surface
// d mm from the body, 0 beyond kProxRange. Five rays per sensor make its cone:
// the centre ray and two on each side, which count less the further out they lie.
inline constexpr double kProxRange = 60;  // mm from the body's edge
inline constexpr double kProxAtContact = 1000;
inline constexpr double kProxConeStep = 11;  // degrees between neighbouring rays
inline constexpr double kProxConeWeights[3] = {1.0, 0.75, 0.4};  // centre, inner pair, outer pair
inline constexpr double kProxGainSpread = 0.05;  // each sensor's sensitivity lies within ±5 %
inline constexpr double kRoomLight = 30;          // ambient level before calibration

// Another robot's IR emitters seen in this robot's ambient readings.
inline constexpr double kEmitterRange = 150;       // mm between the bodies' edges
inline constexpr double kEmitterAtContact = 800;
inline constexpr double kEmitterHalfAngle = 60;    // degrees, the emitters' beam
inline constexpr double kReceiverHalfAngle = 30;   // degrees, a sensor's field of view

// Ground sensors: kGroundBlack on black floor, kGroundWhite on white.
inline constexpr double kGroundBlack = 100;
inline constexpr double kGroundWhite = 900;
inline constexpr double kGroundRoomLight = 15;
inline constexpr double kCliffGrey = 0.1;  // the cliff reflex treats darker floor as an edge

// Accelerometer: 1 g on z when flat; x ahead and y to the left feel the body's
// acceleration through a low-pass filter, saturating at ±4 g.
inline constexpr int kOneG = 64;
inline constexpr double kGravity = 9810;                   // mm/s²
inline constexpr double kAccelerometerTimeConstant = 0.02;  // s
inline constexpr double kAccelerometerRange = 4;            // g

// Body and motors. A robot's weight rests on its two wheels; each wheel is
// driven toward its commanded speed, which the firmware ramps at
// kAccelerationLimit, by a motor of at most kMotorForce at the floor. A robot
// with both wheels at rest and commanded to stay there is not driven: its
// wheels roll along (through the gears) against kRollingResistance times its
// weight, and sideways they grip with kLateralGrip times its weight, so a robot
// is pushed along its wheels far more easily than across them.
inline constexpr double kRobotMass = 0.040;          // kg
inline constexpr double kAccelerationLimit = 4000;   // mm/s² of each wheel: full speed (635 mm/s) in 0.16 s
inline constexpr double kMotorForce = 0.1;           // N at the floor, each wheel
inline constexpr double kRollingResistance = 0.04;   // of the weight, along the wheels, when not driven
inline constexpr double kLateralGrip = 0.8;          // of the weight, across the wheels
inline constexpr double kBodyFriction = 0.02;        // between bodies: smooth shells, walls, obstacles, objects

// Movable objects slide on the floor against this many times their weight, unless the world file says otherwise.
inline constexpr double kObjectFloorFriction = 0.3;

// Battery (ADC units): a robot starts at kBatteryChargedLevel and a charger
// brings it back up to it, where the status turns from charging to charged (the
// library shows any reading above 933 as 100 %); it runs down to
// kBatteryEmptyLevel and stays there.
inline constexpr double kBatteryChargedLevel = 960;
inline constexpr double kBatteryEmptyLevel = 780;
inline constexpr double kBatteryIdleDrain = 0.004;      // units per second, always
inline constexpr double kBatteryDrivingDrain = 0.0012;  // units per second per speed unit of each wheel
inline constexpr double kBatteryChargeRate = 0.5;       // units per second on a charger

}  // namespace sim::world::scale
