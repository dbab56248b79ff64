/* Calls made to the program's own functions named like the library's. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int sameNameCalls(void);

#ifdef __cplusplus
}
#endif
