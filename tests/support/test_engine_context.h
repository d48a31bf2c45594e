// An engine context without a host, for tests that make a player or a
// script engine over their own pool: the host memory units, the bitmap
// cache purge and the host-call state answer as a host that has none of
// them; the mixer, URL schemes and native tables are the player's own. The
// host interface's own tests make their contexts through EI_CreatePlayer
// instead.
#ifndef TESTS_SUPPORT_TEST_ENGINE_CONTEXT_H_
#define TESTS_SUPPORT_TEST_ENGINE_CONTEXT_H_

#include "player/core/engine_services.h"
#include "player/script/engine_context.h"

class TestEngineContext : public EngineContext {
 public:
  TestEngineContext(ArenaHeap* pool, bool decode_heap) : EngineContext(pool, decode_heap) {}

  void* AllocHostUnits(uint16_t) override { return nullptr; }
  void FreeHostUnits(void*) override {}
  void PurgeBitmapCache(size_t) override {}

 protected:
  void InitHostInterface() override {}
  void ShutdownHostInterface() override {}
  void CreateLayerServices() override { CreateEngineServices(this); }
  void DestroyLayerServices() override { DestroyEngineServices(this); }
  void RegisterLayerNatives() override { RegisterEngineNatives(this); }
};

#endif  // TESTS_SUPPORT_TEST_ENGINE_CONTEXT_H_
