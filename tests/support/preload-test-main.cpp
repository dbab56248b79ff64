// The main of every test binary that hosts a virtual dongle: umockdev's
// preload must be in place before libusb starts, so the binary restarts itself
// under it. Listing the tests needs no dongle and is answered at once. Each
// binary's fixtures register their environments themselves.
#include <gtest/gtest.h>

#include <cstring>

#include "preload.h"

namespace {

bool listingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!listingOnly(argc, argv)) sim::restartUnderPreload(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
