// The main loop's one wait: the descriptors the player reads, gathered into
// one poll set by each part that owns some.
#ifndef DORVIK_LOOP_WAIT_H_
#define DORVIK_LOOP_WAIT_H_

#include <poll.h>

#include <cstdint>

// Milliseconds from now to then on a 32-bit clock that wraps: negative when
// then has passed. Good for times less than 2^31 ms apart.
inline int32_t MillisUntil(uint32_t now, uint32_t then) { return static_cast<int32_t>(then - now); }

#endif  // DORVIK_LOOP_WAIT_H_
