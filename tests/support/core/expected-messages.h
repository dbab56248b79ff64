// The lines the library and the demos print, as the tests expect them: one
// place to read them, and to change them with the code that prints them.
#pragma once

#include <string>
#include <string_view>

namespace testsupport::messages {

// Library, on standard output: an exchange that failed.
inline constexpr std::string_view kSendError = "send error!\n";
inline constexpr std::string_view kReceiveError = "receive error!\n";
// Both halves of an exchange without a dongle.
inline const std::string kFailedExchange = std::string(kSendError) + std::string(kReceiveError);

// Library, on standard error.
inline constexpr std::string_view kThreadNotCreated = "Error creating thread\n";
inline constexpr std::string_view kNoDongle = "Could not find/open device\n";
// What a start without any dongle on the bus adds to it, once.
#if defined(_WIN32)
inline constexpr std::string_view kNoDongleHint =
    "No dongle is plugged in: plug it in, with the WinUSB driver bound to it (for example with Zadig)\n";
#else
inline constexpr std::string_view kNoDongleHint =
    "No dongle is plugged in: plug it in, or run this program under the simulator "
    "(mirevo-sim -- PROGRAM) to drive simulated robots\n";
#endif
inline const std::string kNoDongleAtStart = std::string(kNoDongle) + std::string(kNoDongleHint);
inline constexpr std::string_view kDongleBusy =
    "usb_claim_interface error -6\n"
    "The dongle is busy: another program holds its interface 0; close that program\n";
inline constexpr std::string_view kDongleNotPermitted =
    "Could not find/open device\n"
    "The dongle is present but this user may not open it: install the udev rule 70-mirevo-dongle.rules "
    "in /etc/udev/rules.d (or lib/udev/rules.d), run 'sudo udevadm control --reload-rules && "
    "sudo udevadm trigger', then plug the dongle in again\n";
// A bulk transfer that libusb failed with `code`; direction "write" or "read".
inline std::string bulkError(std::string_view direction, int code) {
    return "bulk " + std::string(direction) + " error " + std::to_string(code) + "\n";
}
// A bulk transfer that succeeded but moved fewer bytes than asked.
inline std::string shortTransfer(std::string_view direction) { return "short " + std::string(direction) + " (0)\n"; }

// Demos: the prompt and the answer to an address that is not one, on standard
// output; the end of the input before an address, on standard error.
inline constexpr std::string_view kPrompt = "\r\nInsert the robot address: ";
inline constexpr std::string_view kNotAnAddress = "The robot address is a decimal number from 0 to 65535.\n";
inline std::string noAddressGiven(std::string_view program) {
    return std::string(program) + ": no robot address given before the end of the input\n";
}

}  // namespace testsupport::messages
