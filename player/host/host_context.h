// The engine context of a player that a host made: it lies at the start of
// the host's block, in front of the engine pool, and holds the player's
// handle with the engine's copy of the host's system-interface tables.
//
// The copy is taken once at creation, so the host may change or reuse its
// own record afterwards. Every table the host left out is the one shared
// zero table, so a call-out only has to look at its slot. The table area is
// in use between scripting set-up (reset) and scripting teardown, which
// frees every copy, the zero table once, and the device font names.
//
// Host memory: the block heap's chunks and the pool's large blocks come
// from the host's SI_AllocMemory in 32 KB units and go back through the
// host's SI_FreeMemory.
#ifndef PLAYER_HOST_HOST_CONTEXT_H_
#define PLAYER_HOST_HOST_CONTEXT_H_

#include <cstddef>
#include <cstdint>

#include "player/host/host_records.h"
#include "player/script/engine_context.h"

class ArenaHeap;
struct SI_Interface;

class HostContext final : public EngineContext {
 public:
  static constexpr size_t kHostUnit = 32768;

  // host_memory: creation flag 0x100 (large blocks from the host).
  HostContext(ArenaHeap* pool, bool host_memory);
  ~HostContext() override;

  ZQ_Object* handle() { return &handle_; }
  ArenaHeap* pool() const { return pool_; }

  // Copies the host's root record and its tables; false when the root is
  // missing or too small, or memory runs out.
  bool CopySystemInterface(const SI_Interface* root);
  // The copied slot of a host table; null when the host does not provide it
  // (or before the copy).
  SI_Function Slot(int table, int slot) const;

  // ---- Host memory ----
  void* AllocHostUnits(uint16_t count) override;
  bool HostRefusedUnits() override { return !units_refused_to_work_; }
  void FreeHostUnits(void* block) override;
  void PurgeBitmapCache(size_t target) override;
  // The pool's large-block callbacks (context: this).
  static void* GrowHeap(void* context, size_t bytes, size_t* granted, int reserved);
  static void ReleaseHeap(void* context, void* block);

 protected:
  void InitHostInterface() override;
  void ShutdownHostInterface() override;
  void CreateLayerServices() override;
  void DestroyLayerServices() override;
  void RegisterLayerNatives() override;

 private:
  // The zero table, made on first need.
  SI_Function* ZeroTable();
  void FreeTableCopy(SI_Function* table);

  ZQ_Object handle_;
  ArenaHeap* pool_;
  // The last units were refused by the running work's bound.
  bool units_refused_to_work_ = false;
};

// The handle's context and player, null for a null handle.
inline HostContext* ContextOf(ZQ_Object* handle) { return handle ? handle->context : nullptr; }

#endif  // PLAYER_HOST_HOST_CONTEXT_H_
