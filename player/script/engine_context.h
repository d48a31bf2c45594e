// The root of one player's engine: it lives at the start of the player's
// host block, in front of the engine pool, and carries the allocators and
// record pools, the shared default object extension record, the block heap
// for large buffers, and the registry of native tables that ASnative and the
// class library bind to.
//
// Life: constructed over the pool; CreateAllocators; InitScripting; the
// player is made. At the end, after the player is gone: ShutdownScripting,
// DestroyAllocators, the destructor. The host-interface part (the player's
// handle with the copied host tables) derives from this class and answers
// the host calls below.
#ifndef PLAYER_SCRIPT_ENGINE_CONTEXT_H_
#define PLAYER_SCRIPT_ENGINE_CONTEXT_H_

#include <cstddef>
#include <cstdint>

#include "player/runtime/arena_allocator.h"
#include "player/runtime/block_heap.h"
#include "player/runtime/block_pool.h"
#include "player/runtime/buddy_heap.h"
#include "player/runtime/engine_error_report.h"
#include "player/runtime/hash_table.h"
#include "player/runtime/pool_allocator.h"
#include "player/runtime/random.h"
#include "player/script/as_object.h"

class BitmapCache;
class ScriptPlayer;
class SoundMixer;
class StreamThreadList;
struct KnownURLSchemes;
struct ZQ_Object;

// One registered native table.
struct AsNativeEntry {
  int32_t table;
  AsNativeDispatcher dispatcher;
};

// An HTML entity the text engine knows: the character and its name.
struct HtmlEntity {
  uint16_t character;
  const char* name;
};

class EngineContext : public HashTableOwner, public BlockHeapOwner {
 public:
  static constexpr int kNativeCapacity = 56;
  static constexpr int kRegisteredNatives = 40;
  static constexpr int kRasterRoutineWords = 57;
  static constexpr size_t kBuddyBlock = 2048;
  static constexpr size_t kEntryPoolBlock = 1024;
  static constexpr size_t kRecordPoolBlock = 2048;
  // Creation flag: large buffers come from the block heap.
  static constexpr uint32_t kCreateDecodeHeap = 0x100;

  EngineContext(ArenaHeap* pool, bool decode_heap);
  virtual ~EngineContext();
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  // The pool allocator with its six pools over the buddy heap, and the
  // extension-record pool. False when the pool allocator cannot be had.
  bool CreateAllocators();
  void InitScripting();
  void MakeDefaultExtra();
  void ReleaseDefaultExtra();
  void ShutdownScripting();
  void DestroyAllocators();

  // ---- Native registry ----
  // The first registered dispatcher of the table, or null.
  AsNativeDispatcher FindNative(int32_t table) const;
  // Appends an entry; false when the registry is full.
  bool RegisterNative(int32_t table, AsNativeDispatcher dispatcher);
  int native_count() const { return native_count_; }
  const AsNativeEntry& native_entry(int i) const { return natives_[i]; }

  // ---- Records ----
  AsProperty* AllocProperty();
  void FreeProperty(AsProperty* property);
  AsObjectExtra* AllocExtra();
  void FreeExtra(AsObjectExtra* extra);
  // Object records: plain objects and function objects.
  void* AllocObjectRecord(size_t size);
  void FreeObjectRecord(void* block, size_t size);

  // ---- HashTableOwner ----
  Allocator* HeapAllocator() override { return &heap_allocator_; }
  Allocator* SmallObjectAllocator() override;
  void* AllocHashEntry() override;
  void FreeHashEntry(void* entry) override;

  // ---- BlockHeapOwner; the host-interface part answers the host calls ----
  bool LargeBlocksEnabled() override { return decode_heap_ != 0; }
  void ReportError(EngineError code) override;

  // The player made over this context; its error reports go to reporter.
  void SetPlayer(ScriptPlayer* player, EngineErrorReporter* reporter) {
    player_ = player;
    error_reporter_ = reporter;
  }
  ScriptPlayer* player() const { return player_; }
  // The player's handle, through which the host is reached; null for a
  // context without a host.
  ZQ_Object* host_handle() const { return host_handle_; }

  // The allocator decoders and loaders take large buffers from.
  Allocator* DecodeAllocator() {
    return decode_heap_ ? static_cast<Allocator*>(&block_heap_) : &heap_allocator_;
  }

  BuddyHeap& buddy_heap() { return buddy_; }
  ArenaAllocator& heap_allocator() { return heap_allocator_; }
  PoolAllocator* pool_allocator() const { return pool_allocator_; }
  BlockHeap& block_heap() { return block_heap_; }
  AsObjectExtra* default_extra() const { return default_extra_; }
  bool decode_heap() const { return decode_heap_ != 0; }
  uint32_t creation_flags() const { return creation_flags_; }
  void set_creation_flags(uint32_t flags) { creation_flags_ = flags; }
  const char* empty_text() const { return empty_text_ ? empty_text_ : ""; }
  const HtmlEntity* html_entities() const { return entity_record_.entities; }
  uintptr_t* raster_routines() { return raster_routines_; }
  StreamThreadList* stream_threads() const { return stream_threads_; }
  void set_stream_threads(StreamThreadList* list) { stream_threads_ = list; }
  // Set except while a delivered chunk of movie data is processed.
  bool data_complete() const { return working_[0] != 0; }
  void set_data_complete(bool on) { working_[0] = on ? 1 : 0; }
  SoundMixer* sound_mixer() const { return sound_mixer_; }
  void set_sound_mixer(SoundMixer* mixer) { sound_mixer_ = mixer; }
  KnownURLSchemes* url_schemes() const { return url_schemes_; }
  void set_url_schemes(KnownURLSchemes* schemes) { url_schemes_ = schemes; }
  BitmapCache* bitmap_cache() const { return bitmap_cache_; }
  void set_bitmap_cache(BitmapCache* cache) { bitmap_cache_ = cache; }
  // Objects whose deletion waits for the one being deleted (so that a long
  // chain of objects is deleted in a loop, not by recursion).
  AsObject*& pending_deletes() { return pending_deletes_; }
  bool& deleting() { return deleting_; }
  BlockPool& hash_entry_pool() { return hash_entry_pool_; }
  BlockPool& property_pool() { return property_pool_; }
  BlockPool& extra_pool() { return extra_pool_; }
  // The player's random numbers (Math.random and the random-number action),
  // seeded from the clock on first use.
  RandomGenerator& random() { return random_; }

 protected:
  // Host-interface part: reset and release of the host-call state.
  virtual void InitHostInterface() = 0;
  virtual void ShutdownHostInterface() = 0;
  // What the layers above the interpreter give the player, made by the
  // derived context (core/engine_services.h): InitScripting makes the sound
  // mixer and the known URL schemes, then the host interface, and registers
  // the native tables last; ShutdownScripting destroys the mixer first.
  virtual void CreateLayerServices() = 0;
  virtual void DestroyLayerServices() = 0;
  virtual void RegisterLayerNatives() = 0;
  void set_host_handle(ZQ_Object* handle) { host_handle_ = handle; }

 private:
  void FillNativeRegistry();

  BuddyHeap buddy_;
  ArenaAllocator heap_allocator_;
  PoolAllocator* pool_allocator_ = nullptr;
  uintptr_t raster_routines_[kRasterRoutineWords] = {};
  StreamThreadList* stream_threads_ = nullptr;
  SoundMixer* sound_mixer_ = nullptr;
  KnownURLSchemes* url_schemes_ = nullptr;
  uintptr_t working_[3] = {};
  [[maybe_unused]] uintptr_t reserved_ = 0;
  AsNativeEntry natives_[kNativeCapacity] = {};
  uint16_t native_count_ = 0;
  struct {
    uintptr_t word0;
    const HtmlEntity* entities;
    uintptr_t words[3];
  } entity_record_ = {};
  BlockPool hash_entry_pool_;
  BlockPool property_pool_;
  BlockPool extra_pool_;
  uintptr_t working_after_pools_ = 0;
  BitmapCache* bitmap_cache_ = nullptr;
  char* empty_text_ = nullptr;
  [[maybe_unused]] uintptr_t cleared_[2] = {};
  BlockHeap block_heap_;
  uint8_t decode_heap_;
  AsObjectExtra* default_extra_ = nullptr;
  uint32_t creation_flags_ = 0;
  ScriptPlayer* player_ = nullptr;
  EngineErrorReporter* error_reporter_ = nullptr;
  ZQ_Object* host_handle_ = nullptr;
  bool record_pools_ready_ = false;
  AsObject* pending_deletes_ = nullptr;
  bool deleting_ = false;
  RandomGenerator random_ = {0, 0, 0};
};

#endif  // PLAYER_SCRIPT_ENGINE_CONTEXT_H_
