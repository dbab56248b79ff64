// The USB transport's part of the library's context: the open dongle, the one
// transfer reused by every exchange, the reconnection's timing and what the
// last attempt to open the dongle ended with.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "concurrency/kept-sync.h"

struct libusb_device_handle;
struct libusb_transfer;

namespace mirevo::usb {

// What an attempt to open and claim the dongle ended with.
enum class Outcome { None, Connected, NotFound, OpenFailed, ClaimFailed };
struct Attempt {
    Outcome outcome = Outcome::None;
    int code = 0;  // libusb's error of the failed step
    bool operator==(const Attempt&) const = default;
};

struct TransportState {
    using Clock = std::chrono::steady_clock;

    // Written by openCommunication and closeCommunication on the application's
    // thread while no communication thread runs, and by the communication thread in
    // between (transfers and reconnection); thread creation and join order the two.
    libusb_device_handle* devh;  // null while no dongle is open: then no libusb device call may be made
    bool claimed;
    bool libusbReady;
    libusb_transfer* transfer;  // allocated once per open and reused by every transfer
    Attempt lastReported;
    Clock::time_point nextAttempt;
    bool absenceExplained;  // the hint for a missing dongle was given since the open

    // Read by the application's thread too: atomic accesses.
    bool connected;         // open and claimed
    std::int32_t linkError;  // MIREVO_LINK_* of the last failure, MIREVO_LINK_OK (0) again after a success

    // Between a transfer's submission and its end, and an abort from another thread.
    Kept<std::mutex> flightMutex;
    libusb_transfer* inFlight;  // guarded by flightMutex
    bool aborting;              // guarded by flightMutex
};

// The transport's part of the library's context (library-context.cpp), so
// that the transport reaches its state without knowing the rest.
TransportState& transportState();

}  // namespace mirevo::usb
