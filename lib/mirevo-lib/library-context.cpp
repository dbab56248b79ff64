#include "mirevo-lib/library-context.h"

namespace mirevo {

LibraryContext defaultContext;

usb::TransportState& usb::transportState() { return context().transport; }

}  // namespace mirevo
