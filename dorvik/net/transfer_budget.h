// TransferBudget: what the port holds of HTTP answers in its own memory, for
// all the transfers of the process together (MaxHTTPBufferK). The engine
// takes a few kilobytes of a load per step, and a fast server sends far
// more meanwhile: without a bound, a movie's loads could fill the device's
// memory long before the engine's own bound ends them.
//
// Each transport counts the receive buffers it allocates. A buffer grows
// only within the budget; a transfer that would need more waits instead,
// and the server is held back: libcurl's transfer is paused
// (CURL_WRITEFUNC_PAUSE) and resumed as its reader takes bytes, the plain
// transport leaves its socket unread and out of the loop's poll, so the
// kernel's window does the rest. A transfer whose buffer holds nothing
// unread may always take one piece (at most kPiece bytes), so every transfer
// moves at its reader's pace whatever the others hold: the total stays
// within the limit plus one piece per transfer.
//
// A transfer held back is not stalled by its server, and is not failed for
// the stall time meanwhile; it lives as long as its reader, which either
// takes what it holds or ends it (a load the engine cancels, a stream that
// gets no engine buffer, the engine's bound on a load).
#ifndef DORVIK_NET_TRANSFER_BUDGET_H_
#define DORVIK_NET_TRANSFER_BUDGET_H_

#include <cstdint>

class TransferBudget {
 public:
  // A device of tens of megabytes; above libcurl's throttle threshold (5 MB
  // unread in one transfer), which keeps its meaning.
  static constexpr uint32_t kDefaultBytes = 6u << 20;
  static constexpr uint32_t kLeastBytes = 64u << 10;
  // The largest piece a transport takes at once (libcurl's write size, the
  // plain transport's read).
  static constexpr uint32_t kPiece = 16384;

  // Values below kLeastBytes are raised to it.
  static void SetLimit(uint32_t bytes);
  static uint32_t Limit();
  // What all receive buffers hold now, and the most they held at once.
  static uint32_t Held();
  static uint32_t Peak();
  // The most held from now on (for tests and reports).
  static void ResetPeak();
  // What the budget has left (0 when past it).
  static uint32_t Room();

  // The capacity a buffer of `capacity` bytes may grow to so that it holds
  // `needed`: by doubling, within the budget; 0 when the budget has no room
  // for it. With `floor` (the buffer holds nothing unread) the buffer may
  // always grow to `needed`.
  static uint32_t GrownCapacity(uint32_t capacity, uint32_t needed, bool floor);

  // A buffer counted as `from` bytes is now `to` bytes.
  static void Recount(uint32_t from, uint32_t to);
};

#endif  // DORVIK_NET_TRANSFER_BUDGET_H_
