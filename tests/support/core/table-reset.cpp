#include "table-reset.h"

#include <cstring>

#include "mirevo-lib/address-index.h"
#include "mirevo-lib/link-state.h"
#include "mirevo-lib/packet-codec.h"
#include "mirevo-lib/robot-table.h"

namespace testsupport {

// Applies F to every piece of module state: the robot table and the link's
// counters whole, and the two packet buffers.
#define FOR_EACH_STATE(F) F(robotTable); F(linkState); F(TX_buffer); F(RX_buffer);

void zeroLibraryState() {
    using namespace mirevo;
#define ZERO(x) std::memset(&(x), 0, sizeof(x));
    FOR_EACH_STATE(ZERO)
#undef ZERO
    indexAddresses();  // the addresses were rewritten behind the registration calls
}

std::vector<unsigned char> snapshotLibraryState() {
    using namespace mirevo;
    std::vector<unsigned char> bytes;
#define APPEND(x) \
    bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(&(x)), \
                 reinterpret_cast<const unsigned char*>(&(x)) + sizeof(x));
    FOR_EACH_STATE(APPEND)
#undef APPEND
    return bytes;
}

void LibraryTest::SetUp() { zeroLibraryState(); }

}  // namespace testsupport
