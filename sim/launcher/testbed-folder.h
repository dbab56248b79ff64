// The folder that holds a launcher's virtual-dongle testbed. Its name carries
// the launcher's process id (mirevo-sim.PID under the temporary folder), so
// that a later launcher can tell the folder of one that was killed and could
// not clean up, and remove it.
#pragma once

#include <string>

namespace sim::launcher {

class TestbedFolder {
  public:
    // Creates the folder for this process, clearing a stale one of the same name.
    // Throws std::runtime_error if it cannot.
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
};

// The system's temporary folder ($TMPDIR or /tmp).
std::string temporaryFolder();

// Removes the folders mirevo-sim.PID in `parent` that belong to this user and
// whose process no longer exists; returns how many it removed.
int clearStaleTestbeds(const std::string& parent);

// Removes a folder tree without following symbolic links or leaving the file system.
void removeTree(const std::string& path);

}  // namespace sim::launcher
