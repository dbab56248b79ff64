// A lock or condition variable held in the library's context. Assigning a
// context (a test's return to program-start state) replaces every value in it
// and leaves its locks and signals as they are: they hold none of the
// library's state, and one may not be copied.
#pragma once

namespace mirevo {

template <class Sync>
struct Kept : Sync {
    Kept() = default;
    Kept(const Kept&) noexcept : Sync() {}
    Kept& operator=(const Kept&) noexcept { return *this; }
};

}  // namespace mirevo
