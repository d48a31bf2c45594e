// Player creation inside the host's block: refusals, the entry-point record
// and its tables, the version entry points, the pool and host memory
// figures, and the pool's growth through the host's memory units.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "player/display/raster_bitmap.h"
#include "player/host/host_call.h"
#include "player/runtime/arena_heap.h"
#include "tests/host/host_fixture.h"
#include "tests/support/engine_error_access.h"

namespace {

// The smallest block a player accepts, 128 KB. The table below tries this size and one byte less.
constexpr uint32_t kMinimumBlock = 131072;
// Memory is asked of the host in units of 32 KB, and a request is rounded up to whole ones: 50000
// bytes take 2 units.
constexpr size_t kUnit = 32768;
// The size fields as the record's own layout gives them (80 and 108 bytes,
// a 112-byte root, with 32-bit pointers).
constexpr size_t kWord = sizeof(void*);
// 8 + 18 * 4 = 80 with 4-byte pointers, and 8 + 18 * 8 = 152 with 8-byte ones.
constexpr size_t kRecordSize = 8 + 18 * kWord;
// Seven pointers longer than the plain record: 108 bytes with 4-byte pointers, 208 with 8-byte
// ones.
constexpr size_t kExtendedRecordSize = 8 + 25 * kWord;
// 8 + 26 * 4 = 112 with 4-byte pointers, 216 with 8-byte ones.
constexpr size_t kRootSize = 8 + 26 * kWord;

using PlayerCreation = HostTest;

TEST_F(PlayerCreation, RefusalsAndTheSmallestBlock) {
  struct Case {
    const char* name;
    bool root;
    uint32_t flags;
    bool block;
    uint32_t size;
    bool made;
  } cases[] = {
      {"null root", false, kPortCreationFlags, true, kBlockBytes, false},
      {"refused flag", true, kPortCreationFlags | kCreateRefused, true, kBlockBytes, false},
      {"null block", true, kPortCreationFlags, false, kBlockBytes, false},
      {"one byte below the smallest block", true, kPortCreationFlags, true, kMinimumBlock - 1,
       false},
      {"the smallest block", true, kPortCreationFlags, true, kMinimumBlock, true},
      {"the smallest block, no host memory", true, kCreateExtendedServices, true, kMinimumBlock,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous player lies inside the block that the next line frees, so it has to be taken
    // down first.
    Destroy();
    // The allocation has its full size in each row. The rows for the smallest block change just
    // the size that the player is told.
    block.reset(static_cast<char*>(std::aligned_alloc(64, kBlockBytes)));
    // The entry point is called directly, so that a row can pass a null block or a null root.
    handle = EI_CreatePlayer(c.block ? block.get() : nullptr, c.size, host.context(),
                             c.root ? host.root() : nullptr, c.flags);
    EXPECT_EQ(c.made, handle != nullptr);
    if (!handle) continue;
    // The handle lies in the block, its first word the record of entry
    // points.
    EXPECT_GE(reinterpret_cast<char*>(handle), block.get());
    EXPECT_LT(reinterpret_cast<char*>(handle), block.get() + c.size);
    EXPECT_EQ(handle->interface, *reinterpret_cast<EI_Interface**>(handle));
    EXPECT_EQ(player(), handle->player);
    EXPECT_EQ(host.context(), handle->host_context);
    EXPECT_EQ(c.flags, handle->flags);
  }
}

TEST_F(PlayerCreation, RootsTooSmallForTheirTablesAreRefused) {
  // These two checks tie the header's constants to the layout worked out above, before the test
  // steps one byte below the smaller one.
  ASSERT_EQ(kRootSize, kSiRootMinimumSize);
  ASSERT_EQ(kRootSize + 2 * kWord, kSiRootExtendedSize);
  host.root()->size = static_cast<uint16_t>(kRootSize - 1);
  EXPECT_EQ(nullptr, Create());
  // A root that is too short is refused before its callbacks are used for memory.
  EXPECT_EQ(0, host.alloc_requests) << "nothing was asked of the host";
  host.root()->size = static_cast<uint16_t>(kRootSize);
  ASSERT_NE(nullptr, Create());
  EXPECT_EQ(1, handle->si_version);
  // The handle keeps the size that the host declared in its root.
  EXPECT_EQ(kRootSize, handle->si_size);
}

TEST_F(PlayerCreation, TheRecordOfThePortsFlags) {
  ASSERT_NE(nullptr, Create(kPortCreationFlags));
  const EI_Interface* r = handle->interface;
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1, r->version);
  EXPECT_EQ(kRecordSize, r->size);
  EXPECT_EQ(0u, r->reserved);
  // The plain record stops where the unused tail begins. Its size field therefore tells the host
  // not to look at the tables behind it.
  EXPECT_EQ(kRecordSize, offsetof(EI_Interface, unused80));
  // Eight bytes of header fields and ten table pointers come before the event table, which puts it
  // at 48 with 4-byte pointers.
  EXPECT_EQ(8 + 10 * kWord, offsetof(EI_Interface, event));
  EXPECT_NE(nullptr, r->event) << "flag 0x10 builds the event table";
  for (const void* table : {static_cast<const void*>(r->player), static_cast<const void*>(r->key),
                            static_cast<const void*>(r->mouse), static_cast<const void*>(r->sound),
                            static_cast<const void*>(r->url_stream),
                            static_cast<const void*>(r->persistent_data),
                            static_cast<const void*>(r->memory), static_cast<const void*>(r->font),
                            static_cast<const void*>(r->mime_type),
                            static_cast<const void*>(r->socket), static_cast<const void*>(r->image),
                            static_cast<const void*>(r->variable),
                            static_cast<const void*>(r->utility),
                            static_cast<const void*>(r->scripting)}) {
    EXPECT_NE(nullptr, table);
  }
  EXPECT_EQ(nullptr, r->unused40);
  EXPECT_EQ(nullptr, r->unused64);
  EXPECT_EQ(nullptr, r->unused72);
  // The tail is null even though the record's size leaves it out, so a host that reads too far
  // finds no stray pointers.
  for (void* p : r->unused80) EXPECT_EQ(nullptr, p);
  EXPECT_EQ(nullptr, r->allocator);
  EXPECT_EQ(nullptr, r->render);
  EXPECT_EQ(nullptr, r->buffer_stream);
  EXPECT_EQ(nullptr, r->frame);

  // Slots in their places, the unused ones null.
  const EI_PlayerFunctions& p = *r->player;
  EXPECT_EQ(&EI_CreatePlayer, p.CreatePlayer);
  EXPECT_EQ(&EI_PlayAndUpdate, p.PlayAndUpdate);
  EXPECT_EQ(&EI_SetPreInstalledASClass, p.SetPreInstalledASClass);
  // The table is read as a plain array of pointers, which works as long as each member is one
  // pointer wide. It lets the test check places by number, so a member added or dropped in the
  // middle shows up.
  const void* const* slots = reinterpret_cast<const void* const*>(&p);
  for (int null_slot : {13, 25, 35, 37, 39, 43, 44, 45, 46, 47, 48}) {
    EXPECT_EQ(nullptr, slots[null_slot]) << "slot " << null_slot;
  }
  // Slots 15 and 38 lie on either side of several null slots and fix the order of the table, which
  // hosts may rely on by position.
  EXPECT_EQ(reinterpret_cast<const void*>(&EI_PlayAndUpdate), slots[15]);
  EXPECT_EQ(reinterpret_cast<const void*>(&EI_SetTextEncoding), slots[38]);
  EXPECT_EQ(&EI_PostExtendedEvent, r->event->PostExtendedEvent);
  EXPECT_EQ(nullptr, r->url_stream->slot4);
  EXPECT_EQ(&EI_GetHostMemoryUsed, r->memory->GetHostMemoryUsed);
  EXPECT_EQ(&EI_SetStageAlign, r->scripting->SetStageAlign);
}

TEST_F(PlayerCreation, ExtendedRecordsAndTheEventTable) {
  ASSERT_NE(nullptr, Create(kPortCreationFlags | kCreateExtendedRecords));
  const EI_Interface* r = handle->interface;
  // The larger size now takes in the tail, and with it the four tables that the plain record
  // leaves null.
  EXPECT_EQ(kExtendedRecordSize, r->size);
  ASSERT_NE(nullptr, r->allocator);
  ASSERT_NE(nullptr, r->render);
  ASSERT_NE(nullptr, r->buffer_stream);
  ASSERT_NE(nullptr, r->frame);
  EXPECT_EQ(&EI_RenderRect, r->render->RenderRect);
  EXPECT_EQ(&EI_SetVariableAt, r->frame->SetVariableAt);
  for (void* p : r->unused80) EXPECT_EQ(nullptr, p);

  // Without flag 0x10 the event table is absent.
  ASSERT_NE(nullptr, Create(kPortCreationFlags & ~kCreateExtendedServices));
  // The event table and the longer record depend on separate flags: taking away the first leaves
  // the record at its plain size.
  EXPECT_EQ(nullptr, handle->interface->event);
  EXPECT_EQ(kRecordSize, handle->interface->size);
}

// These entry points accept a null handle. The versions are constants that need no player, and the
// memory figures are 0.
TEST_F(PlayerCreation, VersionsWithoutAPlayer) {
  EXPECT_STREQ("9,1,122,0", EI_GetPlayerVersion(nullptr));
  // The interface version is 2, while the version field inside the record is 1. The two are
  // separate numbers.
  EXPECT_EQ(2, EI_GetInterfaceVersion(nullptr));
  EXPECT_EQ(0, EI_PlayerReserved41(nullptr));
  EXPECT_EQ(0, EI_MemoryReserved2(nullptr));
  EXPECT_EQ(0u, EI_GetPoolMemoryUsed(nullptr));
  EXPECT_EQ(0u, EI_GetHostMemoryUsed(nullptr));
}

TEST_F(PlayerCreation, PoolMemoryUsedNeverDecreases) {
  // Without the host memory flag the pool has just its 4 MB block, so the figures can be compared
  // with that size.
  ASSERT_NE(nullptr, Create(kCreateExtendedServices, 4u << 20));
  const uint32_t at_creation = EI_GetPoolMemoryUsed(handle);
  EXPECT_GT(at_creation, sizeof(PlatformPlayer)) << "the player lies in the pool";
  EXPECT_LT(at_creation, 4u << 20);
  // Blocks taken and given back: the high-water mark stays.
  Allocator* heap = player()->HeapAllocator();
  void* a = heap->Alloc(200000);
  ASSERT_NE(nullptr, a);
  const uint32_t after_alloc = EI_GetPoolMemoryUsed(handle);
  EXPECT_GE(after_alloc, at_creation + 200000);
  heap->Free(a);
  // The block has been freed, but the figure is the most the pool has used and does not go down
  // with it.
  EXPECT_EQ(after_alloc, EI_GetPoolMemoryUsed(handle));
  ASSERT_EQ(1, GiveDisplayBuffer());
  ASSERT_TRUE(OpenEmpty(3));
  uint32_t last = EI_GetPoolMemoryUsed(handle);
  for (int i = 0; i < 3; ++i) {
    EI_PlayAndUpdate(handle, 1);
    const uint32_t now = EI_GetPoolMemoryUsed(handle);
    // Playing a movie takes and frees memory, and the figure may grow from frame to frame but must
    // not fall.
    EXPECT_GE(now, last);
    last = now;
  }
  // A player that shuts down answers 0.
  player()->ReportError(EngineErrorTestAccess::CorruptData());
  // Corrupt data is one of the errors that stop the player. From then on both figures are 0
  // although the handle still exists, the one drop a host has to expect.
  EXPECT_EQ(0u, EI_GetPoolMemoryUsed(handle));
  EXPECT_EQ(0u, EI_GetHostMemoryUsed(handle));
}

// ---- Growth of the pool through the host ----

TEST_F(PlayerCreation, GrowthAsksForWholeUnits) {
  ASSERT_NE(nullptr, Create());
  // The sizes lie on and around the unit's edges, where a rounding mistake would show: 32767 and
  // 32768 take one unit, 32769 takes two.
  const size_t sizes[] = {1, kUnit - 1, kUnit, kUnit + 1, 100000, 300000, 2 * kUnit};
  for (size_t bytes : sizes) {
    SCOPED_TRACE(bytes);
    const uint32_t host_before = EI_GetHostMemoryUsed(handle);
    const int requests = host.alloc_requests;
    size_t granted = 0;
    void* block = HostContext::GrowHeap(context(), bytes, &granted, 0);
    ASSERT_NE(nullptr, block);
    // Adding one byte less than a unit before the division rounds up: 100000 gives 132767 / 32768
    // = 4 units.
    const uint16_t units = static_cast<uint16_t>((bytes + kUnit - 1) / kUnit);
    EXPECT_EQ(requests + 1, host.alloc_requests);
    EXPECT_EQ(units, host.unit_requests.back());
    EXPECT_EQ(units * kUnit, granted);
    // The host figure counts the whole units granted and not the bytes asked for, so one byte adds
    // 32768.
    EXPECT_EQ(host_before + units * kUnit, EI_GetHostMemoryUsed(handle));
    HostContext::ReleaseHeap(context(), block);
  }
  // A count the host's argument cannot hold is refused without asking.
  size_t granted = 1;
  const int requests = host.alloc_requests;
  EXPECT_EQ(nullptr, HostContext::GrowHeap(context(), 65536 * kUnit, &granted, 0));
  // 65536 units would wrap to 0 in the 16-bit count. The granted size was 1 before the call, so
  // the 0 shows that a refusal writes it.
  EXPECT_EQ(0u, granted);
  EXPECT_EQ(requests, host.alloc_requests);
  // The largest count is asked for (and refused here, so nothing that big
  // is made).
  host.refuse_allocs = 2;
  // 65535 units is the most that 16 bits hold. Two refusals are set up because a refused request
  // is tried a second time.
  EXPECT_EQ(nullptr, HostContext::GrowHeap(context(), 65535 * kUnit, &granted, 0));
  EXPECT_EQ(65535u, host.unit_requests.back());
}

TEST_F(PlayerCreation, ARefusalPurgesTheBitmapCacheAndAsksOnce) {
  ASSERT_NE(nullptr, Create());
  // A decoded bitmap nobody uses, which a purge lets go.
  BitmapCache cache;
  // Declared after the cache, so it is destroyed first and does not outlive the cache it points
  // to.
  RasterBitmap bitmap;
  bitmap.cache = &cache;
  ASSERT_EQ(1, bitmap.Create(0, player()->HeapAllocator(), kBitmap565, 16, 16, nullptr));
  context()->set_bitmap_cache(&cache);

  // One refusal: the purge and low-memory mode, then the second request is
  // served.
  ASSERT_FALSE(player()->InLowMemoryMode());
  // The player must not be in low-memory mode yet, or the check after the call would say nothing
  // about the refusal.
  host.refuse_allocs = 1;
  const int requests = host.alloc_requests;
  size_t granted = 0;
  void* block = HostContext::GrowHeap(context(), 50000, &granted, 0);
  EXPECT_NE(nullptr, block);
  // One request that was refused and one that was served. Both are for the same 50000 bytes, which
  // come back as 2 units.
  EXPECT_EQ(requests + 2, host.alloc_requests);
  EXPECT_EQ(2 * kUnit, granted);
  EXPECT_FALSE(bitmap.HasPixels()) << "the cache was purged before asking again";
  // The mode stays on after the second request succeeds; getting the memory does not undo it.
  EXPECT_TRUE(player()->InLowMemoryMode());
  HostContext::ReleaseHeap(context(), block);

  // Two refusals: null, nothing counted, nothing asked a third time.
  host.refuse_allocs = 2;
  const uint32_t host_bytes = EI_GetHostMemoryUsed(handle);
  granted = 1;
  EXPECT_EQ(nullptr, HostContext::GrowHeap(context(), 50000, &granted, 0));
  EXPECT_EQ(0u, granted);
  // Counted from the same start as before: two requests in the first half and two here, with no
  // third try.
  EXPECT_EQ(requests + 4, host.alloc_requests);
  EXPECT_EQ(host_bytes, EI_GetHostMemoryUsed(handle));
  // The cache is a local of this test, while the player lives until the fixture takes it down. The
  // context must let go of it before it goes out of scope.
  context()->set_bitmap_cache(nullptr);
}

TEST_F(PlayerCreation, WithoutHostMemoryNothingIsAsked) {
  ASSERT_NE(nullptr, Create(kPortCreationFlags & ~kCreateHostMemory, 1u << 20));
  size_t granted = 1;
  EXPECT_EQ(nullptr, HostContext::GrowHeap(context(), 50000, &granted, 0));
  EXPECT_EQ(0u, granted);
  // Low-memory mode follows from a refusal by the host. Having no host to ask does not count as
  // one.
  EXPECT_FALSE(player()->InLowMemoryMode()) << "nothing was refused";
  // The pool's own large request finds no host either.
  EXPECT_EQ(nullptr, player()->HeapAllocator()->Alloc(4u << 20));
  // 4 MB cannot fit into the 1 MB block, yet the host's callback is not tried even once.
  EXPECT_EQ(0, host.alloc_requests);
  EXPECT_EQ(0u, EI_GetHostMemoryUsed(handle));
}

TEST_F(PlayerCreation, LargeBlocksOfThePoolComeFromTheHostAndGoBack) {
  ASSERT_NE(nullptr, Create(kPortCreationFlags, 1u << 20));
  void* big = player()->HeapAllocator()->Alloc(600000);
  ASSERT_NE(nullptr, big);
  // 600000 / 32768 is a little over 18, so at least 19 units are needed.
  EXPECT_GE(host.units_taken, 19) << "a large block of whole units";
  EXPECT_GE(EI_GetHostMemoryUsed(handle), 600000u);
  player()->HeapAllocator()->Free(big);
  EXPECT_EQ(1, host.units_returned) << "through the host's SI_FreeMemory";
  // The pool grown past its block: the regions go back at the destroy.
  for (int i = 0; i < 24; ++i) ASSERT_NE(nullptr, player()->HeapAllocator()->Alloc(65536));
  Destroy();
  EXPECT_EQ(0u, host.blocks_out()) << "every host block came back";
  // The block itself belongs to the test and is still there to be read, but no player is found in
  // it any more.
  EXPECT_EQ(nullptr, PlayerOf(reinterpret_cast<ZQ_Object*>(block.get())));
}

}  // namespace
