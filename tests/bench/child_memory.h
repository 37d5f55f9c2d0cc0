/* Reads the resident memory of a program that a start-up timer started. */
#ifndef TONEWISE_BENCH_CHILD_MEMORY_H
#define TONEWISE_BENCH_CHILD_MEMORY_H

#include <sys/types.h>

/* Waits settle_s seconds, then prints " RSS HWM": the program's VmRSS and
 * VmHWM in KiB, from /proc. Returns 0, or 1 when they cannot be read. */
int print_child_memory(pid_t pid, double settle_s);

#endif
