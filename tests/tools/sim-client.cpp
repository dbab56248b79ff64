// A small libusb program that knows nothing of the simulator: it opens the
// dongle, sends command packets to one robot and checks that the robot answers
// with reply types 3, 4, 5, 6, 7 in turn while the other slots stay silent.
// Given wheel speeds, it sends the same packet with them instead until it is
// stopped, one every 4 ms, checking nothing: every packet of its run is the same, whatever
// the machine's load, so runs under --lockstep can be compared byte for byte.
#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: sim-client ADDRESS [LEFT RIGHT]\n");
        return 2;
    }
    const long address = std::strtol(argv[1], nullptr, 10);
    const bool drive = argc == 4;
    if (libusb_init(nullptr) < 0) return 10;
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(nullptr, 0x1915, 0x0101);
    if (handle == nullptr) {
        std::fprintf(stderr, "sim-client: no dongle\n");
        return 11;
    }
    if (libusb_claim_interface(handle, 0) < 0) return 12;
    unsigned char command[64] = {0x27};
    command[14] = static_cast<unsigned char>(address >> 8);
    command[15] = static_cast<unsigned char>(address & 0xFF);
    if (drive) {  // speed bytes in sign and magnitude, bit 7 set for 0..127: right, then left
        const auto speedByte = [](long v) { return static_cast<unsigned char>(v >= 0 ? 0x80 | v : -v); };
        command[1 + 4] = speedByte(std::strtol(argv[3], nullptr, 10));
        command[1 + 5] = speedByte(std::strtol(argv[2], nullptr, 10));
    }
    int status = 0;
    for (int i = 0; (drive || i < 5) && status == 0; i += drive ? 0 : 1) {
        unsigned char reply[64] = {0};
        int moved = 0;
        if (libusb_bulk_transfer(handle, 0x01, command, 64, &moved, 5000) < 0 || moved != 64) status = 13;
        else if (libusb_bulk_transfer(handle, 0x81, reply, 64, &moved, 5000) < 0 || moved != 64) status = 14;
        else if (drive) std::this_thread::sleep_for(std::chrono::milliseconds(4));  // the link's pace: time passes between packets
        else if (reply[0] != 3 + i || reply[16] != 0 || reply[32] != 0 || reply[48] != 0) {
            std::fprintf(stderr, "sim-client: reply types %d %d %d %d\n", reply[0], reply[16], reply[32], reply[48]);
            status = 15;
        }
    }
    libusb_release_interface(handle, 0);
    libusb_close(handle);
    libusb_exit(nullptr);
    if (status == 0) std::printf("sim-client: robot %ld answered\n", address);
    return status;
}
