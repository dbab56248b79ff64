#include "mirevo-lib/link-state.h"

namespace mirevo {

LinkState linkState;
pthread_t commThread;
std::int64_t statisticsIntervalUs = 5000000;

}  // namespace mirevo
