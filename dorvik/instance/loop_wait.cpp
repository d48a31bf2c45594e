/*
 * Turns two select() sets into poll entries, one per descriptor with both its events merged,
 * reading no set past FD_SETSIZE.
 */
#include "dorvik/instance/loop_wait.h"

int AddSelectSets(const fd_set* readers, const fd_set* writers, int count, pollfd* set, int room) {
  int used = 0;
  if (count > FD_SETSIZE) count = FD_SETSIZE;
  for (int fd = 0; fd < count && used < room; ++fd) {
    short events = 0;
    if (readers && FD_ISSET(fd, readers)) events |= POLLIN;
    if (writers && FD_ISSET(fd, writers)) events |= POLLOUT;
    if (events) set[used++] = pollfd{fd, events, 0};
  }
  return used;
}
