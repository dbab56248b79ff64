// What a test makes a program or the library print, checked as text.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace testsupport {

// Captures standard output and error (or standard error alone, where the test
// sends standard output elsewhere) from construction to end(); ends the
// capture also when a failed assertion leaves the test early. GoogleTest
// prints failures on standard output as they happen, so once the test has
// failed, the end of what was captured is printed again.
class CapturedOutput {
  public:
    enum class Streams { OutputAndError, ErrorOnly };
    explicit CapturedOutput(Streams streams = Streams::OutputAndError) : withOutput_(streams == Streams::OutputAndError) {
        if (withOutput_) testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~CapturedOutput() { end(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    void end() {
        if (ended_) return;
        ended_ = true;
        if (withOutput_) out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        if (testing::Test::HasFailure()) {
            std::fputs(tail(out_).c_str(), stdout);
            std::fputs(tail(err_).c_str(), stderr);
        }
    }
    const std::string& out() { end(); return out_; }
    const std::string& err() { end(); return err_; }

  private:
    static std::string tail(const std::string& text) {
        constexpr std::size_t kShown = 6000;
        return text.size() > kShown ? text.substr(text.size() - kShown) : text;
    }
    bool withOutput_;
    bool ended_ = false;
    std::string out_;
    std::string err_;
};

}  // namespace testsupport
