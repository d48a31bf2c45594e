#include "player/runtime/pool_poison.h"

#ifdef DV_POOL_POISON
// Out of line and unchecked: the pools' bookkeeping words sit in their red
// zones.
uintptr_t PoolLoad(const void* p) { return *static_cast<const volatile uintptr_t*>(p); }
void PoolStore(void* p, uintptr_t v) { *static_cast<volatile uintptr_t*>(p) = v; }
#endif
