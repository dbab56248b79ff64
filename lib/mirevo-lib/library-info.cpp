// What a program that loaded the library may ask of the library itself.
#include "mirevo.h"
#include "mirevo-lib/robot-table.h"

extern "C" {

int32_t getLibraryVersion(void) { return MIREVO_VERSION; }

int32_t getRobotCount(void) { return static_cast<int32_t>(mirevo::registeredCount()); }

}  // extern "C"
