// The per-site ledger every share of the player keeps (loads, sockets,
// downloads, the store), as the port sees it; the engine declares it at its
// bottom, where its own shares use it too.
#ifndef PLAYER_HOST_SITE_LEDGER_H_
#define PLAYER_HOST_SITE_LEDGER_H_

#include "player/runtime/site_ledger.h"

#endif  // PLAYER_HOST_SITE_LEDGER_H_
