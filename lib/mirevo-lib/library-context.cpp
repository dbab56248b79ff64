#include "mirevo-lib/library-context.h"

namespace mirevo {

LibraryContext defaultContext;

}  // namespace mirevo
