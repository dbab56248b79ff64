// A lock or condition variable held in the library's state. Assigning a
// context (a test's return to program-start state) replaces every value in it
// and leaves its locks and signals as they are: they hold none of the
// library's state, and one may not be copied.
//
// It is never destroyed. The library's state is static, and a program may end
// (return from main, exit()) while the communication thread still waits on
// one of these, paused or pacing: destroying a condition variable that a
// thread waits on blocks the exit for ever (glibc waits for the waiters), and
// destroying a lock another thread holds is undefined. The process's end
// frees them.
#pragma once

#include <new>

namespace mirevo {

template <class Sync>
class Kept {
  public:
    Kept() noexcept { ::new (static_cast<void*>(&sync_)) Sync(); }
    Kept(const Kept&) noexcept : Kept() {}
    Kept& operator=(const Kept&) noexcept { return *this; }
    ~Kept() {}  // NOLINT(modernize-use-equals-default): on purpose, the member is left as it is

    operator Sync&() noexcept { return sync_; }
    Sync* operator->() noexcept { return &sync_; }

  private:
    union {
        Sync sync_;
    };
};

}  // namespace mirevo
