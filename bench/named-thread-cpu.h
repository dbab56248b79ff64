// CPU seconds that the thread of this process with the given name has used
// (Linux, from /proc); 0 when there is none.
#pragma once

double namedThreadCpuSeconds(const char* name);
