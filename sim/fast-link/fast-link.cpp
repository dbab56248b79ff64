#include "fast-link/fast-link.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace sim::fastlink {
namespace {

void futexWake(std::atomic<std::uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

FastLink::FastLink(clock::Mailbox& mailbox, std::shared_ptr<Responder> responder)
    : mailbox_(mailbox), model_(std::move(responder)) {
    mailbox_.enabled.store(1);
    thread_ = std::thread([this] { run(); });
}

FastLink::~FastLink() {
    stopping_.store(true);
    mailbox_.request.fetch_add(1);
    futexWake(&mailbox_.request);
    thread_.join();
}

void FastLink::run() {
    std::uint32_t served = mailbox_.request.load();
    while (!stopping_.load()) {
        const std::uint32_t request = mailbox_.request.load(std::memory_order_acquire);
        if (request == served) {
            syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&mailbox_.request), FUTEX_WAIT, request, nullptr,
                    nullptr, 0);
            continue;
        }
        if (stopping_.load()) break;
        Packet command{};
        std::memcpy(command.data(), mailbox_.command, command.size());
        const Packet reply = model_.exchange(command);
        std::memcpy(mailbox_.reply, reply.data(), reply.size());
        commands_.fetch_add(1);
        served = request;
        mailbox_.answered.store(request, std::memory_order_release);
        futexWake(&mailbox_.answered);
    }
}

}  // namespace sim::fastlink
