/* Times a Wayland client's start-up: from the fork that starts it to its
 * first frame, the first commit of its top-level surface with a buffer
 * attached, as first_commit (preloaded into it) sees it leave; then ends it
 * with SIGTERM.
 *
 * Usage: frame_timer [-t SECONDS] [-m SECONDS] PROGRAM [ARGUMENT...]
 * Prints the time in seconds on standard output and exits 0; with -m it
 * waits that much longer and prints, on the same line, the program's
 * resident memory (VmRSS) and its peak (VmHWM) in KiB. Exits 1 when the
 * program ends or the timeout passes (default 20 s) before its first frame,
 * 2 on a usage error. The program finds its compositor as any client does,
 * through WAYLAND_DISPLAY. */
#define _POSIX_C_SOURCE 200809L

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "child_memory.h"

#ifndef FIRST_COMMIT_LIBRARY
#error "FIRST_COMMIT_LIBRARY must name the preloaded library"
#endif

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static void end_child(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
}

/* In the child: preloads first_commit, which reports on fd, and runs argv. */
static void run_child(int fd, char** argv) {
  char number[16], preload[4096];
  const char* before = getenv("LD_PRELOAD");
  snprintf(number, sizeof number, "%d", fd);
  snprintf(preload, sizeof preload, "%s%s%s", FIRST_COMMIT_LIBRARY, before ? ":" : "",
           before ? before : "");
  setenv("TONEWISE_FIRST_COMMIT_FD", number, 1);
  setenv("LD_PRELOAD", preload, 1);
  execvp(argv[0], argv);
  perror("frame_timer: exec");
  _exit(127);
}

/* Waits for the child's report of its first frame: the time, or a negative
 * number when the child ended or the timeout passed first. */
static double await_frame(int fd, pid_t pid, double start, double timeout_s) {
  char line[64];
  size_t len = 0;
  struct pollfd p = {fd, POLLIN, 0};
  while (now_s() - start <= timeout_s) {
    if (poll(&p, 1, 10) > 0) {
      ssize_t n = read(fd, line + len, sizeof line - 1 - len);
      if (n <= 0) return -1.0; /* every writer gone: the child ended */
      len += (size_t)n;
      line[len] = '\0';
      if (strchr(line, '\n') != NULL) return atof(line);
    }
    if (waitpid(pid, NULL, WNOHANG) == pid) return -1.0;
  }
  return -2.0;
}

int main(int argc, char** argv) {
  double timeout_s = 20.0, settle_s = -1.0;
  int first = 1;
  while (first + 1 < argc && argv[first][0] == '-' &&
         (argv[first][1] == 't' || argv[first][1] == 'm') && argv[first][2] == '\0') {
    double value = atof(argv[first + 1]);
    if (argv[first][1] == 't') {
      timeout_s = value;
    } else {
      settle_s = value;
    }
    first += 2;
  }
  if (first >= argc || timeout_s <= 0.0) {
    fputs("usage: frame_timer [-t SECONDS] [-m SECONDS] PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    perror("frame_timer: pipe");
    return 2;
  }
  double start = now_s();
  pid_t pid = fork();
  if (pid < 0) {
    perror("frame_timer: fork");
    return 2;
  }
  if (pid == 0) {
    close(pipe_fds[0]);
    run_child(pipe_fds[1], argv + first);
  }
  close(pipe_fds[1]);
  double frame = await_frame(pipe_fds[0], pid, start, timeout_s);
  if (frame < 0.0) {
    if (frame == -1.0) {
      fputs("frame_timer: the program ended before its first frame\n", stderr);
      waitpid(pid, NULL, 0);
    } else {
      fprintf(stderr, "frame_timer: no first frame within %g s\n", timeout_s);
      end_child(pid);
    }
    return 1;
  }
  printf("%.6f", frame - start);
  int status = settle_s >= 0.0 ? print_child_memory(pid, settle_s) : 0;
  putchar('\n');
  end_child(pid);
  return status;
}
