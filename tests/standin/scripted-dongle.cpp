/*
 * Plays a dongle between two sides: the host writes command packets and reads replies, while a
 * test pulls the plug, holds replies back or looks at the recording. A write records its packet,
 * asks the model for the reply and queues it; a read waits until that queue may be drained. One
 * mutex guards this state, and it is released before the model or the robots are called.
 */
#include "scripted-dongle.h"

namespace standin {

ScriptedDongle::ScriptedDongle() : robots_(std::make_shared<ScriptedRobots>()), model_(robots_) {}

void ScriptedDongle::reset() {
    robots_->clear();
    std::lock_guard lock(mutex_);
    // Resetting an unplugged dongle counts as a new plug-in, so handles from before stay dead.
    // open_ is left alone, as handles still open can be closed and counted down later.
    if (!plugged_) ++plugIns_;
    plugged_ = true;
    held_ = false;
    claims_ = 0;
    packets_.clear();
    replies_.clear();
}

void ScriptedDongle::setPlugged(bool plugged) {
    std::lock_guard lock(mutex_);
    // Only a change from unplugged to plugged counts: starting at 1, the calls false, true, true
    // end at 2.
    if (plugged && !plugged_) ++plugIns_;
    plugged_ = plugged;
    if (!plugged) replies_.clear();
    replyReady_.notify_all();
}

bool ScriptedDongle::plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

void ScriptedDongle::holdReplies(bool hold) {
    std::lock_guard lock(mutex_);
    held_ = hold;
    replyReady_.notify_all();
}

int ScriptedDongle::plugIns() const {
    std::lock_guard lock(mutex_);
    return plugIns_;
}

void ScriptedDongle::opened() {
    std::lock_guard lock(mutex_);
    ++open_;
}

void ScriptedDongle::closed() {
    std::lock_guard lock(mutex_);
    --open_;
}

void ScriptedDongle::claimed() {
    std::lock_guard lock(mutex_);
    ++claims_;
}

bool ScriptedDongle::write(const sim::Packet& command) {
    // Taken before the lock, so waiting for the mutex does not delay the recorded time.
    const auto arrived = Clock::now();
    {
        std::lock_guard lock(mutex_);
        if (!plugged_) return false;
        packets_.push_back({arrived, command});
    }
    const sim::Packet reply = model_.exchange(command);  // the responder locks on its own
    std::lock_guard lock(mutex_);
    replies_.push_back(reply);
    replyReady_.notify_all();
    return true;
}

std::optional<sim::Packet> ScriptedDongle::read(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Unplugging ends the wait early, a hold does not: a held read runs to its time-out, and
    // replies queued meanwhile come out in order after the release.
    replyReady_.wait_for(lock, timeout, [&] { return !plugged_ || (!held_ && !replies_.empty()); });
    if (!plugged_ || held_ || replies_.empty()) return std::nullopt;
    const sim::Packet reply = replies_.front();
    replies_.pop_front();
    return reply;
}

std::vector<RecordedPacket> ScriptedDongle::commandPackets() const {
    std::lock_guard lock(mutex_);
    return packets_;
}

std::size_t ScriptedDongle::commandCount() const {
    std::lock_guard lock(mutex_);
    return packets_.size();
}

int ScriptedDongle::claimCount() const {
    std::lock_guard lock(mutex_);
    return claims_;
}

int ScriptedDongle::openHandles() const {
    std::lock_guard lock(mutex_);
    return open_;
}

ScriptedDongle& dongle() {
    static ScriptedDongle instance;
    return instance;
}

}  // namespace standin
