// What the page's time controls act on: the run's clock, whichever drives it.
// A run that cannot be paused says so and the page shows no controls.
#pragma once

namespace sim::web {

class TimeControl {
  public:
    virtual ~TimeControl() = default;
    virtual bool canPause() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void step() = 0;  // while paused: lets one exchange through
    virtual bool paused() const = 0;
};

}  // namespace sim::web
