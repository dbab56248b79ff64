// What the time controls of the live page and the terminal view act on: the
// run's clock, whichever drives it. A run that cannot be paused says so and
// shows no controls; one on the wall clock has no speed to set.
#pragma once

namespace sim::clock {

class TimeControl {
  public:
    virtual ~TimeControl() = default;
    virtual bool canPause() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void step() = 0;  // while paused: lets one exchange through
    virtual bool paused() const = 0;
    // Paused, and the program's next exchange waits: the world's time and the
    // program's stand still until a step or a resume.
    virtual bool held() const { return false; }

    // Simulated seconds per wall second, 0 as fast as it goes; a run on the wall clock has none.
    virtual bool canSetSpeed() const { return false; }
    virtual double speed() const { return 1.0; }
    virtual void setSpeed(double) {}
};

// The speeds that setSpeed takes: 0 (as fast as it goes) or a factor from kSlowest to kFastest.
inline constexpr double kSlowest = 0.01, kFastest = 1000;
inline bool validSpeed(double speed) { return speed == 0 || (speed >= kSlowest && speed <= kFastest); }

}  // namespace sim::clock
