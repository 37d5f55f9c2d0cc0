/* Lets a program settle, then prints two memory figures from its /proc status file. */
#define _POSIX_C_SOURCE 200809L

#include "child_memory.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* The value in KiB of one "Name:   N kB" line of /proc/PID/status, or -1. */
static long status_kib(pid_t pid, const char* name) {
  char path[64], line[256];
  long kib = -1;
  size_t len = strlen(name);
  snprintf(path, sizeof path, "/proc/%ld/status", (long)pid);
  FILE* f = fopen(path, "r");
  if (f == NULL) return -1;
  while (fgets(line, sizeof line, f) != NULL) {
    /* The colon rules out longer names that merely begin with name. */
    if (strncmp(line, name, len) == 0 && line[len] == ':') {
      sscanf(line + len + 1, "%ld", &kib);
      break;
    }
  }
  fclose(f);
  return kib;
}

int print_child_memory(pid_t pid, double settle_s) {
  /* Splits the seconds: 1.25 becomes 1 s and 250000000 ns. */
  struct timespec wait = {(time_t)settle_s, (long)((settle_s - (time_t)settle_s) * 1e9)};
  /* A signal can cut the sleep short; nanosleep() then stores the time left in wait, and the loop
     sleeps on. */
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  long rss = status_kib(pid, "VmRSS"), hwm = status_kib(pid, "VmHWM");
  if (rss < 0 || hwm < 0) {
    fprintf(stderr, "start-up timer: cannot read the memory of process %ld\n", (long)pid);
    return 1;
  }
  printf(" %ld %ld", rss, hwm);
  return 0;
}
