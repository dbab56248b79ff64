#include "table-reset.h"

#include "mirevo-lib/library-context.h"

namespace testsupport {

void zeroLibraryState() { mirevo::defaultContext = mirevo::LibraryContext{}; }

std::vector<unsigned char> snapshotLibraryState() {
    const mirevo::LibraryContext& c = mirevo::defaultContext;
    std::vector<unsigned char> bytes;
    // What the exported functions may change: the robot table and the link's
    // counters whole, and the two packet buffers.
    auto append = [&bytes](const auto& part) {
        const auto* first = reinterpret_cast<const unsigned char*>(&part);
        bytes.insert(bytes.end(), first, first + sizeof(part));
    };
    append(c.table);
    append(c.link);
    append(c.packets);
    return bytes;
}

void LibraryTest::SetUp() { zeroLibraryState(); }

}  // namespace testsupport
