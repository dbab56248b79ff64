/*
 * Runs a program with its three standard streams on pipes and keeps what it writes. Output is
 * gathered only while a caller asks for it: outputContains, output, errors and exitStatus all go
 * through collect, which appends to two strings that are not cleared. A descriptor of -1 marks a
 * closed pipe throughout. The end of the process is noticed in reap, which stores the status once
 * for all later questions.
 */
#include "demo-process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a second call harmless and tells the other methods that this pipe is gone.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

DemoProcess::DemoProcess(const std::string& path) {
    signal(SIGPIPE, SIG_IGN);  // a program that has ended must not end the test with it
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the program; the copies made by dup2 on 0,
    // 1 and 2 lose the flag and stay open. If the program inherited the write end of its own
    // input, endInput would not give it an end of file.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        return;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    // On failure pid_ stays -1, which is what started() reports.
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must let go of the program's ends: while it held a write end itself, reading the
    // output would not reach end of file.
    close(in[0]), close(out[1]), close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
    // Without this the read loop in collect would block as soon as a pipe was empty.
    fcntl(output_, F_SETFL, O_NONBLOCK);
    fcntl(errors_, F_SETFL, O_NONBLOCK);
}

DemoProcess::~DemoProcess() {
    kill();
    closeFd(input_);
    closeFd(output_);
    closeFd(errors_);
}

void DemoProcess::type(std::string_view text) {
    while (!text.empty() && input_ >= 0) {
        const ssize_t n = write(input_, text.data(), text.size());
        // write may take only part of the text, so the loop goes on with the rest; an error other
        // than an interruption drops what remains.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void DemoProcess::endInput() { closeFd(input_); }

void DemoProcess::collect(std::chrono::milliseconds wait) {
    // poll skips negative descriptors, so a closed pipe can stay in the array.
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
    char buffer[4096];
    for (int k = 0; k < 2; ++k) {
        // A hang-up counts too, so that the last bytes and the end of file are still read after
        // the program has ended.
        if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP)) == 0) continue;
        std::string& sink = k == 0 ? out_ : err_;
        ssize_t n;
        while ((n = read(fds[k].fd, buffer, sizeof buffer)) > 0) sink.append(buffer, static_cast<std::size_t>(n));
        if (n == 0) closeFd(k == 0 ? output_ : errors_);  // the program closed it
    }
}

bool DemoProcess::outputContains(std::string_view text, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        if (out_.find(text) != std::string::npos) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // The text is looked for before the time is checked, so output collected earlier is found
        // even with a limit of 0. With both pipes closed nothing more can arrive.
        if (left.count() <= 0 || (output_ < 0 && errors_ < 0)) return false;
        collect(std::min(left, std::chrono::milliseconds(50)));
    }
}

std::string DemoProcess::output() {
    collect(std::chrono::milliseconds(0));
    return out_;
}

std::string DemoProcess::errors() {
    collect(std::chrono::milliseconds(0));
    return err_;
}

bool DemoProcess::reap(bool block) {
    // A child can be waited for only once, so the stored status answers from then on.
    if (status_ || pid_ <= 0) return status_.has_value();
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return false;
    // A program ended by SIGKILL, signal 9, reports 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

std::optional<int> DemoProcess::exitStatus(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!reap(false) && Clock::now() < end) collect(std::chrono::milliseconds(10));
    // Picks up what the program wrote just before it ended.
    collect(std::chrono::milliseconds(0));
    return status_;
}

bool DemoProcess::running() { return pid_ > 0 && !reap(false); }

void DemoProcess::kill() {
    // running() reaps a program that has already ended, so no signal goes to a process number that
    // is no longer ours; the blocking reap then leaves no zombie.
    if (running()) ::kill(pid_, SIGKILL);
    reap(true);
}

}  // namespace testsupport
