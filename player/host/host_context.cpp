/*
 * Holds the engine's own copy of the host's function tables and hands host memory to the engine in
 * 32 KB units. The handle goes through a fixed cycle: InitHostInterface clears it,
 * CopySystemInterface fills it, and ShutdownHostInterface frees what was copied. Tables the host
 * left out point to one shared table of null functions. Memory requests first pass the player's
 * limit for the running work and only then reach the host; frees go through a release function
 * that is kept after the tables are gone.
 */
#include "player/host/host_context.h"

#include <cstring>

#include "player/core/engine_services.h"
#include "player/display/display_list.h"
#include "player/display/raster_bitmap.h"
#include "player/host/core_host_calls.h"
#include "player/host/host_call.h"
#include "player/host/platform_player.h"
#include "player/host/system_interface.h"
#include "player/runtime/arena_heap.h"

// ZeroTable allocates kSiMaxSlots entries and stands in for a missing table of any size, so no
// table may be longer than that.
static_assert(kSiTableSlots[9] == kSiMaxSlots, "the system table is the largest");
static_assert(kSiTableSlots[17] == 5 && kSiTableSlots[22] == 6 && kSiTableSlots[24] == 1 &&
                  kSiTableSlots[25] == 0,
              "copy sizes end with the file, reserved and security tables");

HostContext::HostContext(ArenaHeap* pool, bool host_memory)
    : EngineContext(pool, host_memory), handle_(), pool_(pool) {
  handle_.context = this;
  set_host_handle(&handle_);
  // Before any player of the context asks its host anything.
  InstallCoreHostCalls();
}

HostContext::~HostContext() {}

// ---- The services of the layers above the interpreter ----

void HostContext::CreateLayerServices() { CreateEngineServices(this); }
void HostContext::DestroyLayerServices() { DestroyEngineServices(this); }
void HostContext::RegisterLayerNatives() { RegisterEngineNatives(this); }

// ---- The copied system interface ----

void HostContext::InitHostInterface() {
  // A repeated call must do nothing: the code below overwrites the pointers without freeing them,
  // so the copies already made would be lost. It also clears the flags, so kCreateExtendedRecords
  // has to be set after this and before the copy.
  if (handle_.si_ready) return;
  handle_.si_ready = 1;
  handle_.si_version = 0;
  handle_.si_size = 0;
  handle_.si_reserved = 0;
  for (SI_Function*& table : handle_.tables) table = nullptr;
  handle_.extension = nullptr;
  handle_.flags = 0;
  handle_.zero_table = nullptr;
  for (char*& text : handle_.font_names) text = nullptr;
  for (char*& text : handle_.further_strings) text = nullptr;
}

void HostContext::ShutdownHostInterface() {
  if (!handle_.si_ready) return;
  handle_.si_ready = 0;
  Allocator* heap = &heap_allocator();
  for (char*& text : handle_.font_names) {
    if (text) heap->Free(text);
    text = nullptr;
  }
  for (char*& text : handle_.further_strings) {
    if (text) heap->Free(text);
    text = nullptr;
  }
  for (SI_Function*& table : handle_.tables) {
    FreeTableCopy(table);
    table = nullptr;
  }
  // The same flag decided whether the extension was copied, so it must not change between the copy
  // and this point.
  if (handle_.extension && (handle_.flags & kCreateExtendedRecords)) heap->Free(handle_.extension);
  handle_.extension = nullptr;
  // Has to come after the loop over the tables: FreeTableCopy recognises shared entries by
  // comparing them with zero_table, and with that already null it would free the same block once
  // per absent table.
  if (handle_.zero_table) heap->Free(handle_.zero_table);
  handle_.zero_table = nullptr;
  // The kept release function outlives the tables: the pool's large blocks
  // go back to the host after scripting is torn down.
}

void HostContext::FreeTableCopy(SI_Function* table) {
  // The zero table is shared by every absent table and goes once, last.
  if (table && table != handle_.zero_table) heap_allocator().Free(table);
}

SI_Function* HostContext::ZeroTable() {
  if (!handle_.zero_table) {
    void* block = heap_allocator().Alloc(kSiMaxSlots * sizeof(SI_Function));
    if (!block) return nullptr;
    std::memset(block, 0, kSiMaxSlots * sizeof(SI_Function));
    handle_.zero_table = static_cast<SI_Function*>(block);
  }
  return handle_.zero_table;
}

// Needs InitHostInterface to have run. On failure the copies made so far stay in the handle, and
// ShutdownHostInterface frees them.
bool HostContext::CopySystemInterface(const SI_Interface* root) {
  if (!root || root->size < kSiRootMinimumSize) return false;
  handle_.si_version = root->version;
  handle_.si_size = root->size;
  handle_.si_reserved = root->reserved;
  for (int n = 0; n < kSiTableCount; ++n) {
    const size_t bytes = static_cast<size_t>(kSiTableSlots[n]) * sizeof(SI_Function);
    // A table without slots, such as number 25, keeps the null from InitHostInterface, and
    // HostSlot refuses each slot of it by range.
    if (bytes == 0) continue;
    if (!root->tables[n]) {
      handle_.tables[n] = ZeroTable();
      if (!handle_.tables[n]) return false;
      continue;
    }
    void* copy = heap_allocator().Alloc(bytes);
    if (!copy) return false;
    std::memcpy(copy, root->tables[n], bytes);
    handle_.tables[n] = static_cast<SI_Function*>(copy);
  }
  // Read from the copy, so a host without a core table gives a null from the zero table, and
  // CallSI_FreeMemory then does nothing.
  handle_.release = reinterpret_cast<SI_FreeMemory_Fn>(handle_.tables[kSiCore][0]);
  // A root that announces the extension without one carries none.
  if (root->size == kSiRootExtendedSize && (handle_.flags & kCreateExtendedRecords) &&
      root->extension) {
    void* copy = heap_allocator().Alloc(sizeof(SI_InterfaceExtension));
    if (!copy) return false;
    std::memcpy(copy, root->extension, sizeof(SI_InterfaceExtension));
    handle_.extension = static_cast<SI_InterfaceExtension*>(copy);
  }
  return true;
}

SI_Function HostContext::Slot(int table, int slot) const {
  return HostSlot(const_cast<ZQ_Object*>(&handle_), table, slot);
}

// ---- Host memory ----

void* HostContext::AllocHostUnits(uint16_t count) {
  // Reset on each request, because HostRefusedUnits reports on the latest one: after a null it
  // tells a refusal by the running work's limit from one by the host.
  units_refused_to_work_ = false;
  if (!count) return nullptr;
  PlatformPlayer* player = handle_.player;
  // Without a player yet, no limit applies and the host decides alone.
  if (player && !player->MayTakeHostMemory(size_t{count} * kHostUnit)) {
    units_refused_to_work_ = true;
    return nullptr;
  }
  return CallSI_AllocMemory(this, count);
}

void HostContext::FreeHostUnits(void* block) {
  if (block) CallSI_FreeMemory(this, block);
}

void HostContext::PurgeBitmapCache(size_t target) {
  if (BitmapCache* cache = bitmap_cache()) cache->Purge(static_cast<int64_t>(target));
  // Decoded glyph outlines are read again from their fonts when next drawn.
  if (PlatformPlayer* player = handle_.player) player->display_list()->glyph_outlines()->Purge();
}

void* HostContext::GrowHeap(void* context, size_t bytes, size_t* granted, int /*reserved*/) {
  if (granted) *granted = 0;
  HostContext* self = static_cast<HostContext*>(context);
  if (!self || bytes == 0 || !self->handle_.player || !self->decode_heap()) return nullptr;
  // Whole 32 KB units, counted in 64 bits; a count the host's 16-bit
  // argument cannot hold is refused.
  if (bytes > uint64_t{BlockHeap::kMaxUnits} * kHostUnit) return nullptr;
  // Rounds up to whole units: 32768 bytes give 131070 >> 16 = 1 unit, 32769 bytes give 131072 >>
  // 16 = 2.
  const uint64_t units = (2 * uint64_t{bytes} + 65534) >> 16;
  // Past what the running work may take, the host is not asked (and the
  // bitmaps stay).
  if (!self->handle_.player->MayTakeHostMemory(static_cast<size_t>(units) * kHostUnit)) return nullptr;
  void* block = CallSI_AllocMemory(self, static_cast<uint16_t>(units));
  // One retry only, after the bitmap cache and glyph outlines are purged and the player is in low
  // memory mode.
  if (!block) {
    self->PurgeBitmapCache(0);
    self->handle_.player->EnterLowMemoryMode();
    block = CallSI_AllocMemory(self, static_cast<uint16_t>(units));
    if (!block) return nullptr;
  }
  // The rounded size is what gets counted and reported, not the request: 32769 bytes asked for are
  // granted as 65536.
  const size_t obtained = static_cast<size_t>(units) * kHostUnit;
  self->handle_.player->memory().AddHostBytes(static_cast<uint32_t>(obtained));
  if (granted) *granted = obtained;
  return block;
}

void HostContext::ReleaseHeap(void* context, void* block) {
  if (!context || !block) return;
  CallSI_FreeMemory(static_cast<HostContext*>(context), block);
}
