// The folder that holds a launcher's virtual-dongle testbed. Its name carries
// the launcher's process id (mirevo-sim.PID under the temporary folder) and it
// holds a lock file the launcher keeps locked, so that a later launcher can
// tell the folder of one that was killed and could not clean up, and remove it.
#pragma once

#include <string>

namespace sim::launcher {

class TestbedFolder {
  public:
    // Creates the folder for this process in testbedParent(), clearing stale
    // ones there first. Throws std::runtime_error if it cannot.
    TestbedFolder();
    ~TestbedFolder();  // removes the folder and whatever is left in it
    TestbedFolder(const TestbedFolder&) = delete;
    TestbedFolder& operator=(const TestbedFolder&) = delete;

    const std::string& path() const { return path_; }

    // Runs `make` with TMPDIR pointing into the folder, so that what it creates
    // in the temporary folder lands here; TMPDIR is put back afterwards.
    template <typename Make>
    auto insideFolder(Make&& make) {
        const Scope scope(path_);
        return make();
    }

  private:
    struct Scope {
        explicit Scope(const std::string& folder);
        ~Scope();
        bool hadValue = false;
        std::string previous;
    };
    std::string path_;
    int lock_ = -1;  // held while the launcher runs
};

// The system's temporary folder ($TMPDIR or /tmp).
std::string temporaryFolder();

// Where testbed folders go: the temporary folder, unless its path is too long
// for the sockets the testbed makes in it; then /tmp. Throws std::runtime_error
// with what to do if neither will do.
std::string testbedParent();

// Removes the folders mirevo-sim.PID in `parent` that belong to this user,
// whose process no longer exists and whose lock no launcher holds; returns how
// many it removed.
int clearStaleTestbeds(const std::string& parent);

// Removes a folder tree without following symbolic links or leaving the file system.
void removeTree(const std::string& path);

}  // namespace sim::launcher
