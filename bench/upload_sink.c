/* A stand-in for the platform's upload route: answers every request after a
 * fixed delay, on a thread per connection, and counts what it received. It
 * spends next to nothing per request, so the time over the floor is the
 * client's.
 *
 * usage: upload_sink DELAY_MS PORT_FILE
 * Writes the port it listens on into PORT_FILE, then serves until killed.
 * GET /stats answers "<uploads received> <most at once>" and starts counting
 * afresh; any other request is an upload. */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static long delay_ms;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int in_flight, peak, count;

static int send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    data += n;
    size -= (size_t)n;
  }
  return 0;
}

/* The value of header `name` in the block ending at `end`, or NULL. */
static const char* header(const char* head, const char* end, const char* name) {
  size_t len = strlen(name);
  for (const char* line = strstr(head, "\r\n"); line && line + 2 < end; line = strstr(line + 2, "\r\n")) {
    const char* at = line + 2;
    if ((size_t)(end - at) > len && strncasecmp(at, name, len) == 0 && at[len] == ':') {
      at += len + 1;
      while (*at == ' ' || *at == '\t') ++at;
      return at;
    }
  }
  return NULL;
}

static void* serve(void* arg) {
  int fd = (int)(intptr_t)arg;
  static const size_t cap = 1 << 20;
  char* buf = malloc(cap + 1);
  size_t have = 0;
  for (;;) {
    char* end;
    buf[have] = '\0';
    while (!(end = strstr(buf, "\r\n\r\n"))) {
      if (have == cap) goto done;
      ssize_t n = recv(fd, buf + have, cap - have, 0);
      if (n <= 0) goto done;
      have += (size_t)n;
      buf[have] = '\0';
    }
    end += 4;
    const char* length_text = header(buf, end, "Content-Length");
    size_t length = length_text ? strtoul(length_text, NULL, 10) : 0;
    const char* expect = header(buf, end, "Expect");
    if (expect && strncasecmp(expect, "100-continue", 12) == 0 &&
        send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25) < 0) {
      goto done;
    }
    size_t head_size = (size_t)(end - buf);
    int stats = strncmp(buf, "GET /stats", 10) == 0;
    /* The body is read and dropped, a piece at a time. */
    size_t body_have = have - head_size < length ? have - head_size : length;
    size_t rest = have - head_size - body_have;
    memmove(buf, buf + head_size + body_have, rest);
    have = rest;
    for (size_t left = length - body_have; left > 0;) {
      ssize_t n = recv(fd, buf, left < cap ? left : cap, 0);
      if (n <= 0) goto done;
      left -= (size_t)n;
    }

    char answer[256];
    if (stats) {
      char body[64];
      pthread_mutex_lock(&lock);
      int body_size = snprintf(body, sizeof body, "%d %d", count, peak);
      count = peak = 0;
      pthread_mutex_unlock(&lock);
      int n = snprintf(answer, sizeof answer, "HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s", body_size, body);
      if (send_all(fd, answer, (size_t)n) < 0) goto done;
      continue;
    }
    pthread_mutex_lock(&lock);
    if (++in_flight > peak) peak = in_flight;
    pthread_mutex_unlock(&lock);
    struct timespec wait = {delay_ms / 1000, (delay_ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) < 0 && errno == EINTR) {
    }
    pthread_mutex_lock(&lock);
    --in_flight;
    ++count;
    pthread_mutex_unlock(&lock);
    static const char ok[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    if (send_all(fd, ok, sizeof ok - 1) < 0) goto done;
  }
done:
  free(buf);
  close(fd);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DELAY_MS PORT_FILE\n", argv[0]);
    return 2;
  }
  delay_ms = strtol(argv[1], NULL, 10);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t addr_size = sizeof addr;
  if (listener < 0 || bind(listener, (struct sockaddr*)&addr, sizeof addr) < 0 || listen(listener, 128) < 0 ||
      getsockname(listener, (struct sockaddr*)&addr, &addr_size) < 0) {
    perror("upload_sink: listen");
    return 1;
  }
  FILE* port_file = fopen(argv[2], "w");
  if (!port_file || fprintf(port_file, "%d", ntohs(addr.sin_port)) < 0 || fclose(port_file) != 0) {
    perror("upload_sink: port file");
    return 1;
  }
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      perror("upload_sink: accept");
      return 1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attr, serve, (void*)(intptr_t)fd) != 0) close(fd);
    pthread_attr_destroy(&attr);
  }
}
