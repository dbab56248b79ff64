// Opening the packet trace's file on the writer's thread. A FIFO is opened
// without waiting for its reader: with none yet, the open says so and the
// writer tries again, so that nothing ever waits in the open for a reader.
#pragma once

#include <cstdio>

namespace mirevo::trace {

struct OpenedTrace {
    enum class Outcome { Open, NoReaderYet, Failed };
    Outcome outcome = Outcome::Failed;
    std::FILE* file = nullptr;  // Open: positioned at its end, the capture header written
    int error = 0;              // Failed: errno
};

// Opens `path` for the trace: appended to when `append`, else replaced.
OpenedTrace openTraceFile(const char* path, bool append);

}  // namespace mirevo::trace
