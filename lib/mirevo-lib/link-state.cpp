#include "link-state.h"

namespace mirevo {

std::uint32_t currPacketId;
double numOfPackets;
std::uint8_t stopTransmissionFlag;
pthread_t commThread;

}  // namespace mirevo
