/* The floor for `theme check`: walks a directory the same way (no links
 * followed, .git/node_modules/.quorva skipped) and reads every .liquid, .css,
 * .js and .json file once, doing nothing with the bytes. */
#define _GNU_SOURCE /* FTW_ACTIONRETVAL */
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static char buf[1 << 16];
static unsigned long long total;

static int wanted(const char* name) {
  const char* dot = strrchr(name, '.');
  if (!dot) return 0;
  return !strcasecmp(dot, ".liquid") || !strcasecmp(dot, ".css") || !strcasecmp(dot, ".js") ||
         !strcasecmp(dot, ".json");
}

static int visit(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st;
  const char* name = path + ftw->base;
  if (type == FTW_D && (!strcmp(name, ".git") || !strcmp(name, "node_modules") || !strcmp(name, ".quorva")))
    return FTW_SKIP_SUBTREE;
  if (type != FTW_F || !wanted(name)) return FTW_CONTINUE;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return FTW_CONTINUE;
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) total += (unsigned long long)n;
  close(fd);
  return FTW_CONTINUE;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: readall DIR\n");
    return 2;
  }
  if (nftw(argv[1], visit, 32, FTW_PHYS | FTW_ACTIONRETVAL) != 0) return 1;
  printf("%llu\n", total);
  return 0;
}
