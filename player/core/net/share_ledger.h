// The ledger the engine's shares (load slots, sockets) keep their counts
// in (runtime/site_ledger.h), its entries taken from a heap, and the site a
// domain's loads and sockets count for.
#ifndef PLAYER_CORE_NET_SHARE_LEDGER_H_
#define PLAYER_CORE_NET_SHARE_LEDGER_H_

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "player/runtime/allocator.h"
#include "player/runtime/site_ledger.h"
#include "player/script/security_context.h"

// Entries from an engine heap; a failure tells the host nothing (the
// ledger only gets stricter).
struct HeapLedgerMemory {
  Allocator* heap;
  void* Alloc(size_t n) { return heap ? heap->TryAlloc(n) : nullptr; }
  void Free(void* p) {
    if (heap) heap->Free(p);
  }
};

using ShareLedger = SiteLedger<HeapLedgerMemory>;

// Room for the text of a domain without a site.
struct ShareSiteScratch {
  char text[2 * sizeof(void*) + 4];
};

// The site a domain counts for: its site text, or, when that could not be
// told, a text of the domain alone ("#" and its address), which no site
// text equals; "" for none (the player's own).
inline const char* ShareSiteOf(const SecurityDomain* domain, ShareSiteScratch* scratch) {
  if (!domain) return "";
  if (domain->site) return domain->site;
  snprintf(scratch->text, sizeof scratch->text, "#%p", static_cast<const void*>(domain));
  return scratch->text;
}

// Whether a domain's loads and sockets are the player's own, where own is
// level 0's domain: no domain, that domain, or one of its site.
inline bool IsPlayersOwnShare(const SecurityDomain* own, const SecurityDomain* domain) {
  if (!domain || domain == own) return true;
  return own && own->site && domain->site && strcmp(own->site, domain->site) == 0;
}

#endif  // PLAYER_CORE_NET_SHARE_LEDGER_H_
