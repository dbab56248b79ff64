// Where the launcher finds its default world file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "launcher/default-world.h"

namespace fs = std::filesystem;
using sim::launcher::findDefaultWorld;

class DefaultWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/default-world-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "prefix" / "bin");
        fs::create_directories(root_ / "source" / "worlds");
    }
    void TearDown() override { fs::remove_all(root_); }
    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "{}";
    }
    fs::path root_;
};

TEST_F(DefaultWorld, AnInstalledLauncherUsesItsShareFolder) {
    const fs::path installed = root_ / "prefix" / "share" / "pc-side-mirevo-library" / "worlds" / "default.json";
    touch(installed);
    touch(root_ / "source" / "worlds" / "default.json");
    EXPECT_EQ(findDefaultWorld((root_ / "prefix" / "bin").string(), (root_ / "source" / "worlds").string()),
              installed.string());
}

TEST_F(DefaultWorld, ALauncherInTheBuildTreeUsesTheSourceTree) {
    touch(root_ / "source" / "worlds" / "default.json");
    EXPECT_EQ(findDefaultWorld((root_ / "build" / "sim").string(), (root_ / "source" / "worlds").string()),
              (root_ / "source" / "worlds" / "default.json").string());
}

TEST_F(DefaultWorld, WhenNoneExistsTheLastCandidateIsNamedForTheMessage) {
    EXPECT_EQ(findDefaultWorld((root_ / "prefix" / "bin").string(), (root_ / "source" / "worlds").string()),
              (root_ / "source" / "worlds" / "default.json").string());
    EXPECT_EQ(findDefaultWorld("", ""), "default.json");
}

TEST(DefaultWorldOfThisBuild, IsTheShippedDefaultWorld) {
    const std::string world = sim::launcher::defaultWorldFile();
    EXPECT_TRUE(fs::is_regular_file(world)) << world;
    EXPECT_EQ(fs::path(world).filename(), "default.json");
}
