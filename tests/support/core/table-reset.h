// Brings the library's context back to its program-start state, so that
// tests in one process do not see each other's robots.
#pragma once

#include <gtest/gtest.h>

#include <vector>

namespace testsupport {

void zeroLibraryState();
// Every byte of module state, to show that a call changed nothing.
std::vector<unsigned char> snapshotLibraryState();

// Fixture: program-start state before every test.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

}  // namespace testsupport
