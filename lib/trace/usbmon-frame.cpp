#include "trace/usbmon-frame.h"

#include <libusb.h>

#include <algorithm>

namespace mirevo::trace {
namespace {

constexpr std::uint32_t kLinkTypeUsbLinuxMmapped = 220;
constexpr std::uint32_t kSnapLength = 65535;
constexpr std::uint8_t kControl = 2, kBulk = 3;
constexpr std::int32_t kInProgress = -115;  // -EINPROGRESS: a submission's status

// Linux's error numbers, whatever the platform that writes the trace.
constexpr std::int32_t kENOENT = 2, kEIO = 5, kENOMEM = 12, kEACCES = 13, kEBUSY = 16, kENODEV = 19,
                       kEINVAL = 22, kEPIPE = 32, kENOSYS = 38, kEOVERFLOW = 75, kETIMEDOUT = 110;

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Where a transfer went: bus, device, endpoint and transfer type.
struct Pipe {
    std::uint16_t bus;
    std::uint8_t device;
    std::uint8_t endpoint;
    std::uint8_t transferType;
};

struct Event {
    char type;                      // 'S', 'C' or 'E'
    std::int64_t timeUs;
    std::int32_t status;
    std::uint32_t length;           // the URB's length: asked for (S) or moved (C)
    const std::uint8_t* data;       // captured bytes, or null
    std::uint32_t captured;
    const std::uint8_t* setup = nullptr;  // a control transfer's submission: its 8 setup bytes
};

// One pcap record: the 64-byte usbmon header, then the captured data.
void appendEvent(std::vector<std::uint8_t>& out, const Pipe& p, std::uint64_t urbId, const Event& e) {
    const std::uint32_t size = 64 + e.captured;
    const std::int64_t seconds = e.timeUs / 1000000, micros = e.timeUs % 1000000;
    put(out, static_cast<std::uint64_t>(seconds), 4);
    put(out, static_cast<std::uint64_t>(micros), 4);
    put(out, size, 4);
    put(out, size, 4);

    put(out, urbId, 8);
    out.push_back(static_cast<std::uint8_t>(e.type));
    out.push_back(p.transferType);
    out.push_back(p.endpoint);
    out.push_back(p.device);
    put(out, p.bus, 2);
    out.push_back(e.setup != nullptr ? 0 : '-');             // 0: the setup bytes below are the request
    out.push_back(e.captured > 0 ? 0 : (p.endpoint & 0x80) != 0 ? '<' : '>');  // 0: data follows
    put(out, static_cast<std::uint64_t>(seconds), 8);
    put(out, static_cast<std::uint32_t>(micros), 4);
    put(out, static_cast<std::uint32_t>(e.status), 4);
    put(out, e.length, 4);
    put(out, e.captured, 4);
    if (e.setup != nullptr) {
        out.insert(out.end(), e.setup, e.setup + 8);
    } else {
        put(out, 0, 8);
    }
    put(out, 0, 4);   // interval
    put(out, 0, 4);   // start frame
    put(out, 0, 4);   // transfer flags
    put(out, 0, 4);   // ISO descriptors
    if (e.data != nullptr) out.insert(out.end(), e.data, e.data + e.captured);
}

std::uint32_t clampedLength(std::int32_t length, std::size_t limit) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(length, 0, static_cast<std::int64_t>(limit)));
}

}  // namespace

std::int32_t urbStatus(std::int32_t libusbResult) {
    switch (libusbResult) {
        case 0: return 0;
        case LIBUSB_ERROR_TIMEOUT: return -kETIMEDOUT;
        case LIBUSB_ERROR_PIPE: return -kEPIPE;
        case LIBUSB_ERROR_OVERFLOW: return -kEOVERFLOW;
        case LIBUSB_ERROR_NO_DEVICE: return -kENODEV;
        case LIBUSB_ERROR_INTERRUPTED: return -kENOENT;  // cancelled by a stop of the link
        case LIBUSB_ERROR_BUSY: return -kEBUSY;
        case LIBUSB_ERROR_INVALID_PARAM: return -kEINVAL;
        case LIBUSB_ERROR_ACCESS: return -kEACCES;
        case LIBUSB_ERROR_NO_MEM: return -kENOMEM;
        case LIBUSB_ERROR_NOT_SUPPORTED: return -kENOSYS;
        default: return -kEIO;
    }
}

void appendFileHeader(std::vector<std::uint8_t>& out) {
    put(out, 0xa1b2c3d4, 4);  // microsecond timestamps, in this file's byte order
    put(out, 2, 2);
    put(out, 4, 2);
    put(out, 0, 4);  // time zone: UTC
    put(out, 0, 4);  // accuracy
    put(out, kSnapLength, 4);
    put(out, kLinkTypeUsbLinuxMmapped, 4);
}

void appendDescriptorExchange(std::vector<std::uint8_t>& out, std::uint8_t bus, std::uint8_t device,
                              std::int64_t timeUs, std::uint64_t urbId) {
    // GET_DESCRIPTOR (device, 18 bytes), device to host, standard request.
    static constexpr std::uint8_t kSetup[8] = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 18, 0};
    // USB 2.0, 64-byte control endpoint, vendor 0x1915, product 0x0101, no
    // strings, one configuration: as the dongle describes itself.
    static constexpr std::uint8_t kDescriptor[18] = {18, 0x01, 0x00, 0x02, 0, 0, 0, 64, 0x15, 0x19,
                                                     0x01, 0x01, 0x00, 0x00, 0, 0, 0, 1};
    const Pipe control{bus, device, 0x80, kControl};
    appendEvent(out, control, urbId, {'S', timeUs, kInProgress, sizeof kDescriptor, nullptr, 0, kSetup});
    appendEvent(out, control, urbId, {'C', timeUs, 0, sizeof kDescriptor, kDescriptor, sizeof kDescriptor});
}

void appendTransfer(std::vector<std::uint8_t>& out, const TransferRecord& r, std::uint64_t urbId) {
    const Pipe pipe{r.bus, r.device, r.endpoint, kBulk};
    const std::int32_t status = urbStatus(r.libusbResult);
    const std::uint32_t requested = clampedLength(r.requested, r.data.size());
    const std::uint32_t actual = clampedLength(r.actual, r.data.size());
    if (!r.submitted) {
        appendEvent(out, pipe, urbId, {'E', r.submittedUs, status, 0, nullptr, 0});
        return;
    }
    const bool in = (r.endpoint & 0x80) != 0;
    if (in) {
        appendEvent(out, pipe, urbId, {'S', r.submittedUs, kInProgress, requested, nullptr, 0});
        appendEvent(out, pipe, urbId, {'C', r.completedUs, status, actual, r.data.data(), actual});
    } else {
        appendEvent(out, pipe, urbId, {'S', r.submittedUs, kInProgress, requested, r.data.data(), requested});
        appendEvent(out, pipe, urbId, {'C', r.completedUs, status, actual, nullptr, 0});
    }
}

}  // namespace mirevo::trace
