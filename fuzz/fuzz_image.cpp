// Picture data as the port's image service gets it from the engine: an
// image object of the type the first bytes give (JPEG, GIF, PNG) opens it
// and sends it into a stand-in destination, RGB565 or ARGB8888 with padded
// rows (bit 0 of the first input byte), on a private heap of the instance's
// kind (bit 1: a small one, so that row allocations fail). Whatever
// happens, the heap ends empty.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dorvik/device/image_object.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/system_interface/port_services.h"
#include "tests/dorvik/device/image_fixture.h"
#include "tests/media/jpeg_decoder_support.h"

namespace {

// Larger pictures take long to decode under the sanitizers, not wrongly.
constexpr uint64_t kMaxPixels = 1u << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static std::vector<char>* block = new std::vector<char>(16u << 20);
  // The engine's decoder logs through the port, which is quiet here.
  DorvikPortInterface::Install();
  DorvikDebug::SetDisplayMask(0);
  const std::vector<uint8_t> bytes(data + 1, data + size);
  DorvikMem heap((data[0] & 2) ? 64u << 10 : block->size(), block->data());
  heap.LinkPrivate();
  {
    imagetest::DestinationDouble engine;
    engine.format = (data[0] & 1) ? kImageARGB8888 : kImageRGB565;
    engine.padding = 6;
    engine.max_pixels = kMaxPixels;
    jpegadapt::BudgetAllocator memory;
    memory.budget = 16u << 20;
    ImageObject* o = imagetest::CreateLikeTheHost(bytes, 1, &memory, &heap);
    if (o) {
      o->SendVorlaData(engine.handle());
      delete o;
    }
  }
  // Whatever failed, the object left nothing on the heap.
  if (imagetest::HeapInUse(heap)) __builtin_trap();
  heap.UnlinkPrivate();
  return 0;
}
