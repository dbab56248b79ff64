// dongle-recorder --robots ADDR[,ADDR...] -- PROGRAM [ARGS...]
// Runs PROGRAM against a virtual dongle whose robots answer with known sensor
// values, and answers PROGRAM's questions about what the dongle received. Made
// for test suites in other languages that drive the real library and need to
// read back, at the dongle, the commands it sent.
//
// PROGRAM finds the robots' addresses in MIREVO_TEST_ROBOTS and two pipes in
// MIREVO_TEST_DONGLE="READ_FD,WRITE_FD"; it writes one request per line and
// gets one line back for each:
//   command ADDR   the robot's last command slot as the robot decoded it, as JSON, or null
//   values ADDR    the sensor values the robot reports, as JSON, or null
//   packets        the number of command packets received so far
//   unplug, replug take the dongle away and bring it back; answer true
// Exits with PROGRAM's exit status.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "radio/dongle-model.h"
#include "support/robots/round-robin-responder.h"
#include "dongle/preload.h"
#include "dongle/virtual-dongle.h"

namespace {

// Distinct, partly negative values per robot, so that a test can tell robots,
// fields and signs apart.
sim::SensorValues valuesFor(std::uint16_t address) {
    sim::SensorValues v;
    const int a = address % 50;
    for (int k = 0; k < 8; ++k) {
        v.prox[k] = static_cast<std::int16_t>(100 * k + a);
        v.proxAmbient[k] = static_cast<std::int16_t>(-(10 * k + 1 + a));
    }
    for (int k = 0; k < 4; ++k) {
        v.ground[k] = static_cast<std::int16_t>(500 + 10 * k + a);
        v.groundAmbient[k] = static_cast<std::int16_t>(20 * k - a);
    }
    v.accX = static_cast<std::int16_t>(-300 - a);
    v.accY = 150;
    v.accZ = static_cast<std::int16_t>(1000 + a);
    v.battery = 857;  // half way between the empty and full marks
    v.selector = static_cast<std::uint8_t>(a % 16);
    v.tvRemote = 42;
    v.status = 0x05;  // charging and charged, button not pressed
    v.thetaTenths = static_cast<std::int16_t>(905 + a);
    v.xPos = static_cast<std::int16_t>(-120 - a);
    v.yPos = static_cast<std::int16_t>(340 + a);
    v.leftSteps = 70000 + a;
    v.rightSteps = -5 - a;
    return v;
}

// Known robots answer every command with reply types 3 to 7 in turn, from the
// values above, and keep the last command they were sent.
class RecordingRobots : public sim::RoundRobinResponder {
  public:
    void add(std::uint16_t address) {
        addRobot(address, valuesFor(address));
        std::lock_guard lock(mutex_);
        known_.insert(address);
    }
    std::optional<sim::SensorValues> values(std::uint16_t address) const {
        std::lock_guard lock(mutex_);
        if (known_.count(address) == 0) return std::nullopt;
        return valuesFor(address);
    }

  private:
    mutable std::mutex mutex_;
    std::set<std::uint16_t> known_;
};

template <class Row>
std::string jsonList(const Row& row) {
    std::string out = "[";
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + std::to_string(row[i]);
    return out + "]";
}

std::string commandJson(const sim::RobotCommand& c) {
    std::ostringstream out;
    out << "{\"slot\":" << c.slot << ",\"red\":" << int(c.red) << ",\"green\":" << int(c.green)
        << ",\"blue\":" << int(c.blue) << ",\"first_flags\":" << int(c.firstFlags)
        << ",\"second_flags\":" << int(c.secondFlags) << ",\"left\":" << c.leftSpeed
        << ",\"right\":" << c.rightSpeed << ",\"small_leds\":" << int(c.smallLeds) << "}";
    return out.str();
}

std::string valuesJson(const sim::SensorValues& v) {
    std::ostringstream out;
    out << "{\"prox\":" << jsonList(v.prox) << ",\"prox_ambient\":" << jsonList(v.proxAmbient)
        << ",\"ground\":" << jsonList(v.ground) << ",\"ground_ambient\":" << jsonList(v.groundAmbient)
        << ",\"acc_x\":" << v.accX << ",\"acc_y\":" << v.accY << ",\"acc_z\":" << v.accZ
        << ",\"battery\":" << v.battery << ",\"selector\":" << int(v.selector)
        << ",\"tv_remote\":" << int(v.tvRemote) << ",\"status\":" << int(v.status)
        << ",\"theta_tenths\":" << v.thetaTenths << ",\"x\":" << v.xPos << ",\"y\":" << v.yPos
        << ",\"left_steps\":" << v.leftSteps << ",\"right_steps\":" << v.rightSteps << "}";
    return out.str();
}

std::string answer(const std::string& request, sim::VirtualDongle& dongle, const RecordingRobots& robots) {
    std::istringstream words(request);
    std::string verb;
    long address = -1;
    words >> verb >> address;
    const auto robot = static_cast<std::uint16_t>(address);
    if (verb == "command") {
        const auto c = robots.lastCommand(robot);
        return c ? commandJson(*c) : "null";
    }
    if (verb == "values") {
        const auto v = robots.values(robot);
        return v ? valuesJson(*v) : "null";
    }
    if (verb == "packets") return std::to_string(dongle.commandCount());
    if (verb == "unplug") {
        dongle.unplug();
        return "true";
    }
    if (verb == "replug") {
        dongle.replug();
        return "true";
    }
    return "error unknown request: " + request;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int usage() {
    std::cerr << "usage: dongle-recorder --robots ADDR[,ADDR...] -- PROGRAM [ARGS...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[1], "--robots") != 0 || std::strcmp(argv[3], "--") != 0) return usage();
    sim::restartUnderPreload(argv);

    auto robots = std::make_shared<RecordingRobots>();
    std::stringstream list(argv[2]);
    for (std::string item; std::getline(list, item, ',');) robots->add(static_cast<std::uint16_t>(std::stol(item)));
    sim::VirtualDongle dongle(robots);

    int requests[2];
    int answers[2];
    if (pipe(requests) != 0 || pipe(answers) != 0) {
        std::perror("dongle-recorder: pipe");
        return 127;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("dongle-recorder: fork");
        return 127;
    }
    if (child == 0) {
        close(requests[0]);
        close(answers[1]);
        const std::string fds = std::to_string(answers[0]) + "," + std::to_string(requests[1]);
        setenv("MIREVO_TEST_DONGLE", fds.c_str(), 1);
        setenv("MIREVO_TEST_ROBOTS", argv[2], 1);
        execvp(argv[4], argv + 4);
        std::fprintf(stderr, "dongle-recorder: cannot run %s: %s\n", argv[4], std::strerror(errno));
        _exit(127);
    }
    close(requests[1]);
    close(answers[0]);
    signal(SIGPIPE, SIG_IGN);  // a program that stops listening must not end the recorder

    // Serve requests until the program has ended; a program that leaves the
    // pipe to a child of its own does not keep the recorder waiting.
    std::string pending;
    int status = 0;
    for (bool open = true;;) {
        if (waitpid(child, &status, WNOHANG) == child) break;
        if (!open) {
            waitpid(child, &status, 0);
            break;
        }
        pollfd in{requests[0], POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(requests[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            open = false;
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string request = pending.substr(0, end);
            pending.erase(0, end + 1);
            writeAll(answers[1], answer(request, dongle, *robots) + "\n");
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}
