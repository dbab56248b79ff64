// A small libusb program that knows nothing of the simulator: it opens the
// dongle, sends command packets to one robot and checks that the robot answers
// with reply types 3, 4, 5, 6, 7 in turn while the other slots stay silent.
#include <libusb.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sim-client ADDRESS\n");
        return 2;
    }
    const long address = std::strtol(argv[1], nullptr, 10);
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
    int status = 0;
    for (int i = 0; i < 5 && status == 0; ++i) {
        unsigned char reply[64] = {0};
        int moved = 0;
        if (libusb_bulk_transfer(handle, 0x01, command, 64, &moved, 5000) < 0 || moved != 64) status = 13;
        else if (libusb_bulk_transfer(handle, 0x81, reply, 64, &moved, 5000) < 0 || moved != 64) status = 14;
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
