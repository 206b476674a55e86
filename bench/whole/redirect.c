/* Starts a program in a directory with its standard input read from a file
 * and its standard output written to a file, by exec: no shell and no
 * further process, so a timed run pays for one small exec only.
 *
 * Usage: redirect DIR INPUT OUTPUT PROGRAM [ARG...]
 * OUTPUT is created or emptied; relative names are taken inside DIR.
 * Build: cc -O2 -static -o redirect redirect.c                             */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static int move_to(const char *path, int flags, int fd) {
  int opened = open(path, flags, 0644);
  if (opened < 0) {
    perror(path);
    return -1;
  }
  if (opened != fd) {
    if (dup2(opened, fd) < 0) {
      perror("dup2");
      return -1;
    }
    close(opened);
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s DIR INPUT OUTPUT PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  if (chdir(argv[1]) != 0) {
    perror(argv[1]);
    return 126;
  }
  if (move_to(argv[2], O_RDONLY, STDIN_FILENO) != 0 ||
      move_to(argv[3], O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO) != 0) {
    return 126;
  }
  execv(argv[4], argv + 4);
  perror(argv[4]);
  return 127;
}
