// A program under test as a child process, typed at through a pipe on its
// standard input, with its standard output and error collected from pipes.
// It inherits the environment, so under the dongle fixture it sees the
// virtual dongle through its own libusb.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

class DemoProcess {
  public:
    explicit DemoProcess(const std::string& path);
    ~DemoProcess();  // kills the program if it still runs
    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void type(std::string_view text);
    void endInput();  // closes the program's standard input

    // Collects output until `text` is part of what the program wrote to its
    // standard output since it started, or `limit` has passed.
    bool outputContains(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // All standard output and standard error collected so far (collects what is waiting first).
    std::string output();
    std::string errors();

    // The exit status (128 + signal after a signal), once the program has
    // ended within `limit`; nullopt while it still runs.
    std::optional<int> exitStatus(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool running();
    void kill();

  private:
    // Reads what is waiting on the two pipes, sleeping in poll at most `wait`.
    void collect(std::chrono::milliseconds wait);
    bool reap(bool block);

    pid_t pid_ = -1;
    int input_ = -1, output_ = -1, errors_ = -1;
    std::string out_, err_;
    std::optional<int> status_;
};

}  // namespace testsupport
