#include "fast-link/fast-link.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include "clock/exchange-cpu.h"

namespace sim::fastlink {
namespace {

void futexWake(std::atomic<std::uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

FastLink::FastLink(std::string path, std::shared_ptr<Responder> responder,
                   const std::atomic<std::int32_t>* exchangeCpu)
    : path_(std::move(path)), model_(std::move(responder)), exchangeCpu_(exchangeCpu) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the fast link's mailbox " + path_ + ": " + std::strerror(errno));
    const bool sized = ftruncate(fd, sizeof(Mailbox)) == 0;
    void* mapped = sized ? mmap(nullptr, sizeof(Mailbox), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    const int error = errno;
    close(fd);
    if (mapped == MAP_FAILED) {
        unlink(path_.c_str());
        throw std::runtime_error("cannot map the fast link's mailbox: " + std::string(std::strerror(error)));
    }
    mailbox_ = new (mapped) Mailbox;
    mailbox_->enabled.store(1);
    thread_ = std::thread([this] { run(); });
}

FastLink::~FastLink() {
    stopping_.store(true);
    mailbox_->request.fetch_add(1);
    futexWake(&mailbox_->request);
    thread_.join();
    munmap(mailbox_, sizeof(Mailbox));
    unlink(path_.c_str());
}

void FastLink::run() {
    // Nothing is served yet: the mailbox was made with request 0, and the
    // program may have sent its first command before this thread ran.
    std::uint32_t served = 0;
    clock::ExchangeCpu cpu;
    while (!stopping_.load()) {
        if (exchangeCpu_ != nullptr) cpu.follow(*exchangeCpu_);
        const std::uint32_t request = mailbox_->request.load(std::memory_order_acquire);
        if (request == served) {
            syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&mailbox_->request), FUTEX_WAIT, request, nullptr,
                    nullptr, 0);
            continue;
        }
        if (stopping_.load()) break;
        Packet command{};
        std::memcpy(command.data(), mailbox_->command, command.size());
        const Packet reply = model_.exchange(command);
        std::memcpy(mailbox_->reply, reply.data(), reply.size());
        commands_.fetch_add(1);
        served = request;
        mailbox_->answered.store(request, std::memory_order_release);
        futexWake(&mailbox_->answered);
    }
}

}  // namespace sim::fastlink
