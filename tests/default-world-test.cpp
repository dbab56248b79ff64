// Where the launcher finds its default world file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "launcher/default-world.h"

namespace fs = std::filesystem;
using sim::launcher::findDefaultWorld;

// Gives each test a throwaway folder tree with an install prefix and a source worlds folder, then
// checks which world path the launcher's lookup returns. SetUp makes folders but no world files,
// so a test decides with touch() which candidates exist before it asks. The lookup takes the
// program's folder and the source folder as plain strings, so no real installation is needed; one
// test outside the fixture asks for this build's own file.
class DefaultWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/default-world-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "prefix" / "bin");
        fs::create_directories(root_ / "source" / "worlds");
    }
    void TearDown() override { fs::remove_all(root_); }
    // Parent folders are made first because std::ofstream does not create them and would fail
    // silently.
    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "{}";
    }
    fs::path root_;
};

// Both files exist, so this fixes the precedence of the share folder over the source tree. Strings
// are compared, so a result still spelled with "bin/.." would fail.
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
    // With both folders empty, the join must not leave a leading slash.
    EXPECT_EQ(findDefaultWorld("", ""), "default.json");
}

TEST(DefaultWorldOfThisBuild, IsTheShippedDefaultWorld) {
    const std::string world = sim::launcher::defaultWorldFile();
    EXPECT_TRUE(fs::is_regular_file(world)) << world;
    EXPECT_EQ(fs::path(world).filename(), "default.json");
}

// --world swarm, --world swarm.json: a bare name is an installed world unless a file of that name is here.
TEST_F(DefaultWorld, ABareNameFindsTheWorldOfThatName) {
    const fs::path installed = root_ / "prefix" / "share" / "pc-side-mirevo-library" / "worlds" / "swarm.json";
    touch(installed);
    touch(root_ / "source" / "worlds" / "swarm.json");
    touch(root_ / "source" / "worlds" / "room.json");
    const std::string bin = (root_ / "prefix" / "bin").string(), source = (root_ / "source" / "worlds").string();
    EXPECT_EQ(sim::launcher::findWorld("swarm", bin, source), installed.string());
    EXPECT_EQ(sim::launcher::findWorld("swarm.json", bin, source), installed.string());
    EXPECT_EQ(sim::launcher::findWorld("room", bin, source), (root_ / "source" / "worlds" / "room.json").string());
    EXPECT_EQ(sim::launcher::findWorld("hall", bin, source), "hall") << "not found: named as asked for";
    // The slash rules out the search, although an installed swarm.json exists at this point.
    EXPECT_EQ(sim::launcher::findWorld("./swarm", bin, source), "./swarm") << "a path is taken as it stands";
    // The working directory belongs to the whole process, so it is put back at the end, before
    // TearDown removes the folder it was moved to.
    const fs::path here = fs::current_path();
    fs::current_path(root_);
    touch(root_ / "swarm.json");
    fs::create_directories(root_ / "room");
    EXPECT_EQ(sim::launcher::findWorld("swarm.json", bin, source), "swarm.json") << "a file here comes first";
    EXPECT_EQ(sim::launcher::findWorld("room", bin, source), (root_ / "source" / "worlds" / "room.json").string())
        << "a folder of that name here is not a world";
    fs::current_path(here);
}
