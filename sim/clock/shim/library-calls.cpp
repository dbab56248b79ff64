// The program's calls into the library: each function the library exports is
// stood in for by name, charged (call-charge.h) and handed to the library's
// own (the next definition). The library knows nothing of this; only the
// names and the C types of its interface are written here.
#include <cstdint>

#include "call-charge.h"
#include "shim-core.h"

using namespace sim::clock::shim;

namespace {

using LogHandler = void (*)(int32_t level, const char* line, void* context);

// Inside it, the thread is in the library: what it does there is the call's.
struct LibraryCall {
    LibraryCall() { enterLibrary(); }
    ~LibraryCall() { leaveLibrary(); }
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;
};

}  // namespace

#define CALL(result, name, parameters, arguments)                        \
    extern "C" result name parameters {                                  \
        static const auto library = next<result(*) parameters>(#name);  \
        const LibraryCall call;                                          \
        return library arguments;                                        \
    }
#include "library-calls.def"
#undef CALL
