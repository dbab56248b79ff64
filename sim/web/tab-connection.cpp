#include "web/tab-connection.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>

#include "web/socket-io.h"

namespace sim::web {
namespace {

constexpr auto kCloseWait = std::chrono::seconds(1);  // for the tab's answer to our close
constexpr int kPollMs = 100;

}  // namespace

TabConnection::TabConnection(int socket, std::string pending, std::string greeting,
                             std::function<void(const std::string&)> onMessage)
    : socket_(socket), onMessage_(std::move(onMessage)), pending_(std::move(pending)) {
    next_ = std::make_shared<const std::string>(std::move(greeting));
}

TabConnection::~TabConnection() {
    if (sender_.joinable()) sender_.join();
}

void TabConnection::run() {
    sender_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "web-tab");  // for top and the benchmark
        send();
    });
    FrameReader reader;
    std::string bytes = std::move(pending_), lastWords;  // lastWords: our close frame, sent once the sender has stopped
    bool ended = false;
    // Takes what has come; false once the tab's frames end the connection.
    const auto take = [&](const std::string& received) {
        reader.feed(received);
        while (!ended) {
            const auto message = reader.next();
            if (!message) break;
            heard(*message, ended, lastWords);
        }
        if (const auto& error = reader.error()) lastWords = closeFrame(error->code, error->reason);
        return !ended && !reader.error();
    };
    for (bool open = take(bytes); open;) {
        {
            std::lock_guard lock(mutex_);
            if (closeSent_ && Clock::now() >= closeSentAt_ + kCloseWait) break;
        }
        pollfd fd{socket_, POLLIN, 0};
        if (poll(&fd, 1, kPollMs) <= 0) continue;
        open = readSome(socket_, bytes) && take(bytes);
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    wake_.notify_one();
    sender_.join();  // no frame of the sender's may follow a close
    if (lastWords.empty()) {
        shutdown(socket_, SHUT_RDWR);  // the tab sees the end
    } else {
        write(lastWords, Clock::now() + kCloseWait);
        endConnection(socket_, Clock::now() + kCloseWait);
    }
}

void TabConnection::heard(const ClientMessage& message, bool& ended, std::string& lastWords) {
    switch (message.opcode) {
        case Opcode::kText:
            onMessage_(message.payload);
            break;
        case Opcode::kPing:
            write(serverFrame(Opcode::kPong, message.payload), Clock::now() + kMostUnread);
            break;
        case Opcode::kPong: {
            // A pong answers a ping: all written before that ping has been read.
            std::uint64_t number = 0;
            for (const char c : message.payload) number = number * 10 + static_cast<std::uint64_t>(c - '0');
            std::lock_guard lock(mutex_);
            while (!unanswered_.empty() && unanswered_.front().first <= number) unanswered_.pop_front();
            break;
        }
        case Opcode::kClose: {
            std::lock_guard lock(mutex_);
            // The tab's own close is answered with its code; ours has been answered.
            if (!closeSent_) lastWords = serverFrame(Opcode::kClose, message.payload.substr(0, 2));
            closeSent_ = true;
            ended = true;
            break;
        }
        default:
            break;  // binary messages: the page sends none
    }
}

TabConnection::Clock::time_point TabConnection::readDeadline() const {
    const auto now = Clock::now();
    return unanswered_.empty() ? now + kMostUnread : std::min(now, unanswered_.front().second) + kMostUnread;
}

void TabConnection::send() {
    std::unique_lock lock(mutex_);
    auto nextPing = Clock::now();
    bool dropped = false;
    while (!ended_ && !dropped) {
        wake_.wait_until(lock, nextPing, [this] { return ended_ || next_ || (closing_ && !closeSent_); });
        if (ended_) break;
        const auto now = Clock::now();
        if (greeted_ && now >= nextPing && !closeSent_) {  // before a frame: a slow tab is pinged all the same
            if (!unanswered_.empty() && now >= unanswered_.front().second + kMostUnread) {
                dropped = true;
                break;
            }
            const std::uint64_t number = ++pings_;
            unanswered_.emplace_back(number, now);
            const auto deadline = readDeadline();
            lock.unlock();
            dropped = !write(serverFrame(Opcode::kPing, std::to_string(number)), deadline);
            lock.lock();
            nextPing = now + kPingEvery;
        } else if (next_) {
            const auto frame = std::move(next_);
            next_.reset();
            writing_ = true;
            const auto deadline = readDeadline();
            lock.unlock();
            const bool sent = write(serverFrame(Opcode::kText, *frame), deadline);
            lock.lock();
            writing_ = false;
            greeted_ = true;
            dropped = !sent;
        } else if (closing_ && !closeSent_) {
            const std::string bytes = closeFrame(closeCode_, closeReason_);
            closeSent_ = true;
            closeSentAt_ = now;
            lock.unlock();
            write(bytes, now + kCloseWait);
            lock.lock();
            nextPing = now + std::chrono::hours(1);  // no more pings: the tab's answer, or the end, is awaited
        }
    }
    if (dropped) shutdown(socket_, SHUT_RDWR);  // run() sees the end; the tab takes no thread any longer
}

bool TabConnection::write(const std::string& bytes, Clock::time_point deadline) {
    std::lock_guard lock(writeMutex_);
    return writeAll(socket_, bytes, deadline);
}

void TabConnection::offer(std::shared_ptr<const std::string> frame) {
    {
        std::lock_guard lock(mutex_);
        if (!greeted_ || closing_) return;  // the greeting goes first; frames after it
        next_ = std::move(frame);
    }
    wake_.notify_one();
}

void TabConnection::close(CloseCode code, std::string reason) {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        closing_ = true;
        closeCode_ = code;
        closeReason_ = std::move(reason);
    }
    wake_.notify_one();
}

bool TabConnection::idle() const {
    std::lock_guard lock(mutex_);
    return (!next_ && !writing_) || ended_;
}

void refuseTab(int socket, CloseCode code, const std::string& reason) {
    const auto deadline = TabConnection::Clock::now() + kCloseWait;
    if (writeAll(socket, closeFrame(code, reason), deadline)) endConnection(socket, deadline);
    else shutdown(socket, SHUT_RDWR);
}

}  // namespace sim::web
