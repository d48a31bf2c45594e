// Movies with fonts for the text renderer's tests and benchmark, and a
// renderer bound to a stand-in field of the level-0 movie.
#ifndef TESTS_ENGINE_TEXT_MOVIE_H_
#define TESTS_ENGINE_TEXT_MOVIE_H_

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/core/movies/level_list.h"
#include "player/core/movies/movie.h"
#include "player/display/display_list.h"
#include "player/display/pixel_surface.h"
#include "player/display/raster_context.h"
#include "player/display/raster_edge.h"
#include "player/script/engine_context.h"
#include "player/text/char_format.h"
#include "player/text/device_text_renderer.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_builder.h"
#include "tests/support/rgb565_colours.h"

namespace texttest {

using enginetest::DriverOptions;
using enginetest::EngineDriver;
using swftest::Bytes;
using swftest::FontDefinition;
using swftest::FontGlyph;

using rgb565::kRed;
using rgb565::kWhite;
constexpr uint32_t kRedText = 0xFF0000FF;  // 0xAABBGGRR
constexpr uint32_t kNoMapping = kPortCreationFlags & ~uint32_t{kCreateVectorDeviceFonts};

// An "H" in font units (k = 1 for 1024 to the em, 20 for DefineFont3):
// stems 100..300 and 700..900, the bar between them at 350..450 up.
inline swftest::Shape HOutline(int32_t k) {
  swftest::Shape s;
  s.SetFill1(1);
  s.Rectangle(100 * k, -800 * k, 300 * k, 0);
  s.Rectangle(700 * k, -800 * k, 900 * k, 0);
  s.Rectangle(300 * k, -450 * k, 700 * k, -350 * k);
  return s;
}

// A glyph that fills its advance from the origin: x 0..600 units.
inline swftest::Shape Block(int32_t k) {
  swftest::Shape s;
  s.SetFill1(1).Rectangle(0, -800 * k, 600 * k, 0);
  return s;
}

inline FontDefinition TestFont(const std::string& name, bool font3) {
  const int32_t k = font3 ? 20 : 1;
  FontDefinition f;
  f.name = name;
  f.font3 = font3;
  f.wide_codes = true;
  f.ascent = static_cast<uint16_t>(1024 * k);
  f.descent = static_cast<uint16_t>(256 * k);
  FontGlyph block;
  block.code = 'B';
  block.outline = Block(k);
  block.advance = static_cast<int16_t>(640 * k);
  FontGlyph h;
  h.code = 'H';
  h.outline = HOutline(k);
  h.advance = static_cast<int16_t>(1000 * k);
  FontGlyph x;
  x.code = 'X';
  x.outline = Block(k);
  x.advance = static_cast<int16_t>(517 * k);  // 121 twips at 12 pixels
  f.glyphs = {block, h, x};
  return f;
}

// The font with a block glyph (of a font of 1024 units to the em) for
// each code, every one advancing the same.
inline FontDefinition WithBlockGlyphs(FontDefinition f, const std::u16string& codes,
                                      int16_t advance) {
  for (char16_t code : codes) {
    FontGlyph g;
    g.code = static_cast<uint16_t>(code);
    g.outline = Block(1);
    g.advance = advance;
    f.glyphs.push_back(g);
  }
  return f;
}

inline Bytes FontMovie(int version, const std::vector<FontDefinition>& fonts) {
  swftest::Movie m(version);
  m.Background({255, 255, 255});
  uint16_t id = 1;
  for (const FontDefinition& f : fonts) m.DefineFont2(id++, f);
  m.ShowFrame();
  return m.Finish();
}

inline std::vector<uint8_t> Cells(const std::u16string& text) {
  std::vector<uint8_t> cells;
  for (char16_t c : text) {
    cells.push_back(static_cast<uint8_t>(c & 0xFF));
    cells.push_back(static_cast<uint8_t>(c >> 8));
    cells.push_back(0);
    cells.push_back(0);
  }
  return cells;
}

// A renderer bound to a stand-in field of the level-0 movie: the field's
// view points at lists and matrices kept here.
class BoundRenderer {
 public:
  BoundRenderer(EngineDriver* driver, bool uses_outlines, int version)
      : driver_(driver),
        player_(driver->player()),
        renderer(player_->GetEngineContext()),
        heap_(player_->GetEngineContext()->HeapAllocator()) {
    MatrixFromScale(0x0CCD, 0x0CCD, &matrix);  // twips to pixels
    view.movie = player_->movies().level_list().level_zero();
    view.swf_version = version;
    view.uses_outlines = uses_outlines;
    view.matrix = &matrix;
    view.display_list = driver->display_list();
    view.box_edges = &box_edges;
    view.box_fills = &box_fills;
    view.glyph_edges = &glyph_edges;
    view.glyph_fills = &glyph_fills;
    renderer.SetPlayer(player_);
    renderer.SetField(Field(), view);
  }
  ~BoundRenderer() { FreeLists(); }

  // Not a field the renderer reads: only its identity counts.
  EditText* Field() { return reinterpret_cast<EditText*>(&field_tag_); }

  std::unique_ptr<TextCharFormat> Format(const char* name, int32_t size, uint32_t colour,
                                         int version) {
    auto f = std::make_unique<TextCharFormat>(heap_);
    f->Set(name, size, 0, colour, version);
    return f;
  }
  void Draw(TextCharFormat* format, int32_t x, int32_t y, const std::u16string& text) {
    const std::vector<uint8_t> cells = Cells(text);
    renderer.BeginDraw(driver_->display_list()->surface());
    format->Select(&renderer, view.swf_version);
    renderer.DrawGlyphRun(x, y, driver_->display_list()->surface(), cells.data(),
                          static_cast<int32_t>(text.size()), format->colour, nullptr, 0);
    renderer.EndDraw();
  }
  // The lists painted into the player's surface over what it shows.
  bool Paint() {
    DisplayList* list = driver_->display_list();
    RasterContext* ctx = list->raster();
    PixelSurface* surface = list->surface();
    if (!ctx || !surface || !surface->Lock()) return false;
    IntRect pixels{0, surface->width(), 0, surface->height()};
    ctx->SetTarget(surface, &pixels, 0);
    ctx->Reset();
    ctx->AddEdges(box_edges, box_fills, nullptr);
    ctx->AddEdges(glyph_edges, glyph_fills, nullptr);
    ctx->PaintRows();
    ctx->Reset();
    surface->Unlock();
    return true;
  }
  int EdgeCount() const {
    int n = 0;
    for (RasterEdge* e = glyph_edges; e; e = e->next) ++n;
    return n;
  }
  int32_t LeftmostEdge() const {
    int32_t x = INT32_MAX;
    for (RasterEdge* e = glyph_edges; e; e = e->next) x = std::min<int32_t>({x, e->x0, e->x1});
    return x;
  }
  void FreeLists() {
    DisplayList* list = driver_->display_list();
    list->FreeEdges(box_edges);
    list->FreeEdges(glyph_edges);
    list->FreeFills(box_fills);
    list->FreeFills(glyph_fills);
    box_edges = glyph_edges = nullptr;
    box_fills = glyph_fills = nullptr;
  }

  RasterEdge* box_edges = nullptr;
  RasterFill* box_fills = nullptr;
  RasterEdge* glyph_edges = nullptr;
  RasterFill* glyph_fills = nullptr;
  FixedMatrix matrix;
  TextFieldView view;

 private:
  EngineDriver* driver_;
  CorePlayer* player_;
  int field_tag_ = 0;

 public:
  DeviceTextRenderer renderer;

 private:
  Allocator* heap_;
};

}  // namespace texttest

#endif  // TESTS_ENGINE_TEXT_MOVIE_H_
