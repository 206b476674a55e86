/* Runs one whole-length Peltrix session on a fresh pseudo-terminal.
 *
 * Usage: pty_drive GAP SAVE_FILE REPORT PROGRAM [ARG...]
 *
 * PROGRAM runs in the current directory with the pty as its controlling
 * terminal and its standard input, output and error. Each prompt is answered
 * when it appears: the gap character, the save file and the report name as
 * typed lines (ended by Enter), y to the overwrite, whole-length and both
 * matrix questions. The screen is read to the end and dropped; the exit code
 * is the program's (128 + the signal if it was killed; 124 on a timeout).
 * Written in C so that the driver adds next to nothing to a timed run.
 * Build: cc -O2 -o pty_drive pty_drive.c -lutil                            */
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kTimeoutMs = 120000 };

struct prompt {
  const char *text;
  int answer; /* index of the typed line in argv, or 0 for the key y */
};

static const struct prompt kPrompts[] = {
    {"What is the gap character?", 1},
    {"What is the name of the AVIK Save file?", 2},
    {"Output  to?   <RET> for screen", 3},
    {"Overwrite it?", 0},
    {"Analyze whole length of sequences?  [y/n]", 0},
    {"Need an lower matrix?", 0},
    {"Need to build a file with the upper triangle? (As per Arbex)", 0},
};

static void send_all(int fd, const char *bytes, size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += put;
    size -= (size_t)put;
  }
}

static long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s GAP SAVE_FILE REPORT PROGRAM [ARG...]\n",
            argv[0]);
    return 2;
  }
  struct winsize size = {.ws_row = 24, .ws_col = 80};
  int master = -1;
  pid_t child = forkpty(&master, NULL, NULL, &size);
  if (child < 0) {
    perror("forkpty");
    return 126;
  }
  if (child == 0) {
    execvp(argv[4], argv + 4);
    _exit(127);
  }

  /* The screen so far; prompts are looked for behind `seen`. */
  size_t cap = 1 << 16, len = 0, seen = 0;
  char *screen = malloc(cap);
  if (screen == NULL) return 126;
  const size_t n_prompts = sizeof kPrompts / sizeof kPrompts[0];
  const long deadline = now_ms() + kTimeoutMs;
  int timed_out = 0;
  for (;;) {
    long left = deadline - now_ms();
    if (left <= 0) {
      timed_out = 1;
      kill(child, SIGKILL);
      break;
    }
    struct pollfd p = {.fd = master, .events = POLLIN};
    int ready = poll(&p, 1, (int)left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    if (cap - len < 4096) {
      cap *= 2;
      char *bigger = realloc(screen, cap);
      if (bigger == NULL) return 126;
      screen = bigger;
    }
    ssize_t got = read(master, screen + len, cap - len - 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break; /* EIO once every slave side is closed */
    len += (size_t)got;
    screen[len] = '\0';
    /* Answer each prompt that has appeared, in screen order. */
    for (;;) {
      const char *first = NULL;
      const struct prompt *which = NULL;
      for (size_t i = 0; i < n_prompts; ++i) {
        const char *at = strstr(screen + seen, kPrompts[i].text);
        if (at != NULL && (first == NULL || at < first)) {
          first = at;
          which = &kPrompts[i];
        }
      }
      if (which == NULL) break;
      seen = (size_t)(first - screen) + strlen(which->text);
      if (which->answer == 0) {
        send_all(master, "y", 1);
      } else {
        send_all(master, argv[which->answer], strlen(argv[which->answer]));
        send_all(master, "\r", 1);
      }
    }
    /* Keep only what an unanswered prompt may still be part of. */
    if (len > 4096 && seen > 0) {
      memmove(screen, screen + seen, len - seen + 1);
      len -= seen;
      seen = 0;
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  close(master);
  free(screen);
  if (timed_out) {
    fprintf(stderr, "pty_drive: no end within %d ms\n", kTimeoutMs);
    return 124;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
