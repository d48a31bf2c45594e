// The BitmapData record under a real player: pixel words, storage by host
// format, copies between storage kinds, flood fills and the counts that
// clips and fills hold.
#include <gtest/gtest.h>

#include <cstring>

#include "player/core/bitmaps/bitmap_data.h"
#include "player/display/character_instance.h"
#include "player/display/pixel_surface.h"
#include "player/runtime/hash_table.h"
#include "player/script/security_context.h"
#include "tests/core/native_call_fixture.h"

namespace {

// Checks the exact pixel words and reference counts of script bitmaps. The first test covers the
// colour conversions alone, and the rest build on them through a fixture that makes bitmaps on a
// playing movie. Stored words are read raw where the storage format matters and through ReadPixel
// where the script's view of the colour matters. Transparent bitmaps hold premultiplied 32-bit
// words and opaque ones RGB565, so many expected values are a conversion of the fill colour. Each
// test releases the bitmaps it made before it ends.
TEST(BitmapPixelWords, ConversionsAreExact) {
  const struct {
    uint32_t color, alpha, premultiplied;
  } premultiply[] = {
      {0xFFFF0000, 0x80, 0x80800000},
      {0x12345678, 0, 0},
      {0x12345678, 255, 0x12345678},
      {0xFFFFFFFF, 1, 0x01010101},
      {0xFF804020, 0x7F, 0x7F402010},
  };
  // All four bytes are scaled by the alpha, the top one included: 0xFF804020 at 0x7F gives
  // 0x7F402010, while at 255 the word 0x12345678 keeps its top byte 0x12.
  for (const auto& c : premultiply) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(PremultiplyColor(c.color, c.alpha), c.premultiplied);
  }
  const struct {
    uint32_t pixel, straight;
  } unpremultiply[] = {
      {0x80800000, 0x80FF0000}, {0, 0}, {0x00FFFFFF, 0}, {0xFF123456, 0xFF123456}, {0x7F402010, 0x7F804020},
  };
  // Zero alpha gives 0 whatever the colour bits say, as in 0x00FFFFFF. Otherwise the colours are
  // scaled back up: 0x40 at alpha 0x7F returns to 0x80.
  for (const auto& c : unpremultiply) {
    SCOPED_TRACE(c.pixel);
    EXPECT_EQ(UnpremultiplyColor(c.pixel), c.straight);
  }
  // Packing drops low bits: 0x12, 0x34, 0x56 become 2, 13 and 10, which make 0x11AA. Unpacking
  // repeats the high bits in the low ones, so 10 comes back as 0x52 and full white stays full
  // white.
  EXPECT_EQ(PackRgb565(0x123456), 0x11AA);
  EXPECT_EQ(PackRgb565(0xFFFF7F7F), 0xFBEF);
  EXPECT_EQ(UnpackRgb565(0x11AA), 0xFF103452u);
  EXPECT_EQ(UnpackRgb565(0xFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(UnpackRgb565(0), 0xFF000000u);
}

// A player whose screen has another pixel format than RGB565.
class OtherFormatPlayer : public movietest::ClockPlayer {
 public:
  explicit OtherFormatPlayer(EngineContext* context) : ClockPlayer(context) {}
  int DisplaySurfaceFormat() override { return 1; }
};

class BitmapRecords : public movietest::NativeCallTest {
 protected:
  // Validity is left to the caller, since the size test also makes bitmaps of refused sizes. The
  // caller releases the result.
  BitmapData* Make(int32_t w, int32_t h, bool transparent, uint32_t fill) {
    BitmapData* b = BitmapData::New(&player(), transparent);
    EXPECT_NE(b, nullptr);
    b->Init(w, h, transparent, fill);
    return b;
  }
  // Reads the stored word without conversion, so a 0x80FF0000 fill shows here as 0x80800000. Rows
  // are stepped in bytes because they may be padded.
  static uint32_t Word32(const BitmapData* b, int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(b->surface->pixels() + y * b->surface->bytes_per_row())[x];
  }
  static uint16_t Word16(const BitmapData* b, int32_t x, int32_t y) {
    return reinterpret_cast<const uint16_t*>(b->surface->pixels() + y * b->surface->bytes_per_row())[x];
  }
};

TEST_F(BitmapRecords, SizesAndStorage) {
  Play(8);
  // Both sides must lie in 1 to 2880. A refused size still yields a record, which has to be
  // released like any other.
  const struct {
    int32_t w, h;
    bool valid;
  } sizes[] = {{2880, 2880, true}, {1, 1, true}, {0, 10, false}, {2881, 10, false},
               {10, 2881, false}, {-1, 10, false}, {10, 0, false}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.w * 10000 + s.h);
    BitmapData* b = Make(s.w, s.h, true, 0);
    EXPECT_EQ(b->IsValid(), s.valid);
    BitmapData::Release(b, nullptr);
  }
  BitmapData* t = Make(3, 2, true, 0x80FF0000);
  EXPECT_EQ(t->surface->bytes_per_row(), 12);
  EXPECT_EQ(t->surface->bytes_per_pixel(), 4);
  EXPECT_EQ(Word32(t, 2, 1), 0x80800000u);
  EXPECT_EQ(BitmapData::ReadPixel(t->surface, 2, 1, true), 0x80FF0000u);
  BitmapData::Release(t, nullptr);
  for (int32_t w = 1; w <= 5; ++w) {
    BitmapData* o = Make(w, 2, false, 0x123456);
    // Rows of 16-bit pixels are rounded up to 4 bytes: widths 1 and 2 take 4, 3 and 4 take 8, and
    // 5 takes 12.
    EXPECT_EQ(o->surface->bytes_per_row(), (2 * w + 3) & ~3);
    // The last pixel of the last row shows that the fill reached the end in spite of the padding.
    EXPECT_EQ(Word16(o, w - 1, 1), 0x11AA);
    EXPECT_EQ(BitmapData::ReadPixel(o->surface, 0, 0, false), 0xFF103452u);
    BitmapData::Release(o, nullptr);
  }
}

TEST_F(BitmapRecords, OpaqueStorageOnAnotherHostFormatIsInert) {
  NewPlayer<OtherFormatPlayer>();
  Play(8);
  BitmapData* o = Make(4, 4, false, 0x123456);
  ASSERT_TRUE(o->IsValid());
  // The record is valid but has no rows, so the write below is dropped and each read gives opaque
  // black.
  EXPECT_EQ(o->surface->bytes_per_row(), 0);
  EXPECT_EQ(BitmapData::ReadPixel(o->surface, 1, 1, false), 0xFF000000u);
  SurfaceSetPixel(o->surface, 1, 1, false, 255, 255, 255, 255);
  EXPECT_EQ(BitmapData::ReadPixel(o->surface, 1, 1, false), 0xFF000000u);
  // A transparent bitmap works on any host.
  BitmapData* t = Make(4, 4, true, 0xFF00FF00);
  SurfaceCopy(o->surface, t->surface, o->Bounds(), IntPoint{0, 0}, nullptr, kCopyOpaqueToTransparent);
  EXPECT_EQ(BitmapData::ReadPixel(t->surface, 3, 3, true), 0xFF000000u);
  BitmapData::Release(o, nullptr);
  BitmapData::Release(t, nullptr);
}

TEST_F(BitmapRecords, CopiesBetweenStorageKinds) {
  Play(8);
  BitmapData* white = Make(3, 1, false, 0xFFFFFF);
  BitmapData* half = Make(3, 1, true, 0x80FF0000);
  // The source row is now half-transparent red, clear, and opaque blue, one pixel for each
  // blending case.
  SurfaceSetPixel(half->surface, 1, 0, true, 0, 0, 0, 0);
  SurfaceSetPixel(half->surface, 2, 0, true, 0, 0, 255, 255);
  IntRect out;
  SurfaceCopy(half->surface, white->surface, IntRect{0, 3, 0, 1}, IntPoint{0, 0}, &out, kCopyBlendOnto565);
  // Premultiplied red 0x80 plus white scaled by the remaining 0x7F gives FF, 7F, 7F, which packs
  // to 0xFBEF.
  EXPECT_EQ(Word16(white, 0, 0), 0xFBEF);
  EXPECT_EQ(Word16(white, 1, 0), 0xFFFF) << "a clear source pixel leaves the target";
  EXPECT_EQ(Word16(white, 2, 0), 0x001F);
  // Clipped at the target's edge; the out rectangle is what was written.
  SurfaceCopy(half->surface, white->surface, IntRect{0, 3, 0, 1}, IntPoint{2, 0}, &out, kCopyBlendOnto565);
  EXPECT_EQ(out.xmin, 2);
  EXPECT_EQ(out.xmax, 3);
  // Source pixel 0 alone lands inside, on the blue left by the first copy: red 0x80 packs to 16
  // and blue 0x7F to 15, so the word is 0x800F.
  EXPECT_EQ(Word16(white, 2, 0), 0x800F);
  // With the target point at -1 the first source pixel falls off the left edge; source pixels 1
  // and 2 land on 0 and 1.
  SurfaceCopy(white->surface, half->surface, IntRect{0, 3, 0, 1}, IntPoint{-1, 0}, nullptr,
              kCopyOpaqueToTransparent);
  EXPECT_EQ(Word32(half, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Word32(half, 1, 0), UnpackRgb565(0x800F));
  EXPECT_EQ(Word32(half, 2, 0), 0xFF0000FFu) << "beyond the copied part";
  BitmapData::Release(white, nullptr);
  BitmapData::Release(half, nullptr);
}

// One row of runs under a full first row: each run pushes a segment for
// the row below; past 255 pending segments the fill stops after the
// segment it is in, keeping what it wrote.
TEST_F(BitmapRecords, FloodFillStopsWhenItsSegmentsOverflow) {
  Play(8);
  for (const int32_t runs : {200, 400}) {
    SCOPED_TRACE(runs);
    const int32_t w = runs * 2;
    BitmapData* b = Make(w, 3, true, 0xFFFFFFFF);
    // Black on the odd columns cuts row 1 into white runs one pixel wide, so a width of 400 gives
    // 200 runs and 800 gives 400.
    for (int32_t x = 1; x < w; x += 2) SurfaceSetPixel(b->surface, x, 1, true, 0, 0, 0, 255);
    IntRect changed;
    changed.SetEmpty();
    // The fill reports success even when it stopped early, because pixels did change.
    EXPECT_TRUE(b->FloodFill(0, 0, 0xFFFF0000, &changed));
    EXPECT_EQ(BitmapData::ReadPixel(b->surface, w - 1, 0, true), 0xFFFF0000u);
    EXPECT_EQ(BitmapData::ReadPixel(b->surface, w - 2, 1, true), 0xFFFF0000u);
    const uint32_t row2 = runs < 255 ? 0xFFFF0000u : 0xFFFFFFFFu;
    EXPECT_EQ(BitmapData::ReadPixel(b->surface, 0, 2, true), row2);
    EXPECT_EQ(BitmapData::ReadPixel(b->surface, w - 1, 2, true), row2);
    // This rectangle's ymax is the last changed row itself, unlike the copy's out rectangle, whose
    // xmax lies one past the last pixel.
    EXPECT_EQ(changed.ymax, runs < 255 ? 2 : 1);
    IntRect again = changed;
    EXPECT_FALSE(b->FloodFill(0, 0, 0xFFFF0000, &again)) << "the colour is there already";
    EXPECT_EQ(again.xmax, changed.xmax);
    BitmapData::Release(b, nullptr);
  }
}

TEST_F(BitmapRecords, CountsAndAttachments) {
  Play(8);
  BitmapData* b = Make(2, 2, true, 0);
  CharacterInstance* root = level0().own_instance;
  ASSERT_NE(root, nullptr);
  BitmapDataRef* fill_ref = BitmapDataRef::New(b, root);
  BitmapDataRef* clip_ref = BitmapDataRef::New(b, nullptr);
  // One count belongs to the maker and one to fill_ref, which is attached to an instance.
  EXPECT_EQ(b->ref_count, 2) << "an unattached reference holds no count";
  ASSERT_NE(b->attachments, nullptr);
  EXPECT_EQ(b->attachments->count(), 1u);
  ASSERT_NE(fill_ref->View(), nullptr);
  EXPECT_EQ(fill_ref->View()->render_view, b->surface->pixels()) << "the view shares the storage";
  EXPECT_TRUE(player().GetBitmapCache()->Contains(&fill_ref->view));
  // A pixel change redraws the attached instance.
  root->flags &= static_cast<uint8_t>(~CharacterInstance::kChanged);
  b->NotifyChanged();
  EXPECT_TRUE(root->flags & CharacterInstance::kChanged);
  // dispose keeps the record and its count; the view then shows nothing.
  b->FreeSurface();
  EXPECT_EQ(fill_ref->View(), nullptr);
  EXPECT_EQ(b->ref_count, 2);
  BitmapDataRef::Destroy(clip_ref);
  EXPECT_EQ(b->ref_count, 2);
  BitmapData::Release(b, nullptr);
  EXPECT_EQ(b->ref_count, 1);
  // The last count frees storage, table and record (the sanitizer build
  // checks that nothing is left).
  BitmapDataRef::Destroy(fill_ref);
}

// A clip tree of a movie the running code may not read is not drawn; a
// movie of trusted origin may be read, except by localWithNetwork code when
// it is not remote.
TEST_F(BitmapRecords, DrawRefusesTreesTheCodeMayNotRead) {
  Play(8);
  CharacterInstance* root = level0().own_instance;
  ASSERT_NE(root, nullptr);
  SecurityDomain elsewhere{0};
  elsewhere.sandbox_type = kSandboxRemote;
  // The context works from the domain it points to, so changing elsewhere.sandbox_type further
  // down changes what it may read. The domain must outlive the context.
  SecurityContext* stranger = new SecurityContext(&elsewhere, &elsewhere, 8);
  DrawTransform transform;
  transform.matrix.SetIdentity();
  transform.cxform.SetIdentity();
  BitmapData* b = Make(4, 4, true, 0x20000000);
  EXPECT_FALSE(CanDrawTree(&player(), stranger, root));
  // A refused draw returns -2 and leaves the target alone; 0 means drawn.
  EXPECT_EQ(b->DrawClip(stranger, root, transform, b->Bounds()), -2);
  EXPECT_EQ(BitmapData::ReadPixel(b->surface, 1, 1, true), 0x20000000u) << "nothing drawn";
  EXPECT_TRUE(CanDrawTree(&player(), security, root));
  EXPECT_EQ(b->DrawClip(security, root, transform, b->Bounds()), 0);
  const uint8_t flags = security->flags();
  // Bit 0 set on the content's context opens it to the stranger, who was refused above.
  security->set_flags(static_cast<uint8_t>(flags | 1));
  EXPECT_TRUE(SecurityContext::CanDrawContent(stranger, security));
  elsewhere.sandbox_type = kSandboxLocalWithNetwork;
  domain.sandbox_type = kSandboxLocalTrusted;
  EXPECT_FALSE(SecurityContext::CanDrawContent(stranger, security));
  domain.sandbox_type = kSandboxRemote;
  EXPECT_TRUE(SecurityContext::CanDrawContent(stranger, security));
  // The context belongs to the fixture, so its flags are put back.
  security->set_flags(flags);
  EXPECT_FALSE(SecurityContext::CanDrawContent(stranger, nullptr));
  BitmapData::Release(b, nullptr);
  SecurityContext::Release(stranger);
}

}  // namespace
