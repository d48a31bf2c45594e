// Recording antialiased spans into coverage runs and resolving a pixel row.
#include <cstring>

#include "player/display/raster_context.h"

namespace {

// Each word carries two channel sums side by side, alpha in the upper half of s1. One shift
// divides both sums, and the mask drops the bits that the upper sum pushes down into the lower
// one.
inline RasterColor ShiftedColor(uint32_t s0, uint32_t s1, int shift) {
  return ColorFromWords((s0 >> shift) & kLaneMask, (s1 >> shift) & kLaneMask);
}

// The index of the first nonzero byte of eight read from memory (not zero).
inline int32_t FirstMarkedByte(uint64_t marks) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_clzll(marks) >> 3;
#else
  // On a little-endian machine the first byte in memory is the lowest: if only byte 2 holds 1,
  // there are 16 trailing zeros, and 16 >> 3 is 2. Callers must rule out zero, for which the
  // builtin is undefined.
  return __builtin_ctzll(marks) >> 3;
#endif
}

}  // namespace

CoverageRun* RasterContext::NewRun(int32_t start, int32_t end) {
  CoverageRun* run = static_cast<CoverageRun*>(run_pool_.Alloc());
  if (!run) return nullptr;
  // Zero means no stacks, no recorded sub-rows and no colour sums, which is how ResolveRow
  // recognises a run without coverage.
  memset(run, 0, sizeof(*run));
  run->start_x = start;
  run->end_x = end;
  return run;
}

// The first sub-row of a pixel row starts with one run over the whole clip width; later sub-rows
// rewind the cursor and cut the same list further. False means that no run could be allocated.
bool RasterContext::StartSubRow() {
  if (!runs_) {
    runs_ = NewRun(clip_xmin_, clip_xmax_);
    if (!runs_) return false;
  }
  run_cursor_ = runs_;
  return true;
}

// Cuts a run into [start_x, x) and [x, end_x), both with the history recorded so far. x must lie
// strictly inside the run. On failure the run and the list are unchanged.
bool RasterContext::SplitRun(CoverageRun* run, int32_t x) {
  CoverageRun* right = static_cast<CoverageRun*>(run_pool_.Alloc());
  if (!right) return false;
  *right = *run;
  // The struct copy has just duplicated this pointer. Each half needs stacks of its own, because
  // the halves record separately from here on and ReleaseRuns frees the stacks of each run.
  right->stacks = nullptr;
  if (run->SubRowCount() > 0 && run->stacks) {
    FillStack* stacks = static_cast<FillStack*>(stack_pool_.Alloc());
    if (!stacks) {
      run_pool_.Free(right);
      return false;
    }
    *stacks = *run->stacks;
    right->stacks = stacks;
  }
  right->start_x = x;
  run->end_x = x;
  run->next = right;
  return true;
}

// Adds the active fills to the runs under [b, a), cutting runs at both ends of the span. With one
// run [0, 400), the span [80, 240) leaves [0, 80), [80, 240) and [240, 400), and only the middle
// one gets the stack. Spans of a sub-row must come from left to right, as the cursor only moves
// forward.
void RasterContext::RecordSpan(int32_t b, int32_t a) {
  if (b < clip_xmin_) b = clip_xmin_;
  if (a > clip_xmax_) a = clip_xmax_;
  if (b >= a) return;
  CoverageRun* run = run_cursor_;
  while (run && run->end_x <= b) run = run->next;
  if (!run || run->start_x >= a) return;
  if (run->start_x < b) {
    if (!SplitRun(run, b)) {
      run_cursor_ = nullptr;  // the rest of the sub-row goes unrecorded
      return;
    }
    run = run->next;
  }
  while (run && run->start_x < a) {
    if (run->end_x > a && !SplitRun(run, a)) {
      // With a null cursor the later spans of this sub-row return early, until StartSubRow sets it
      // again.
      run_cursor_ = nullptr;
      return;
    }
    AddStack(run);
    run = run->next;
  }
  run_cursor_ = run;
}

// Records what one sub-row shows in this run, either as a colour added to the sums or as a stack
// of fills. Only stacks raise the count, so k is the index among recorded sub-rows, not the
// position within the pixel row, and a fully covered run can have a count below the factor.
void RasterContext::AddStack(CoverageRun* run) {
  const int k = run->SubRowCount();
  if (k >= kMaxSubRows) return;
  RasterFill* recorded[kFillStackLevels];
  int depth = 0;
  uint32_t flags = 0;
  RasterFill* head = active_fills_;
  if (!head) return;
  if (!head->transparent && !head->clip_chain && head->kind != kFillClip) {
    if (head->kind == kFillSolid) {
      // Opaque solid coverage only adds up colours.
      run->sum0 += ColorWord0(head->color);
      run->sum1 += ColorWord1(head->color);
      return;
    }
    flags |= CoverageRun::kSampled;
    recorded[depth++] = head;
  } else {
    bool transparent_seen = false;
    VisibleFills fills(head);
    while (RasterFill* f = fills.Next()) {
      if (f->transparent) {
        flags |= CoverageRun::kTransparent;
        transparent_seen = true;
      }
      if (f->kind != kFillSolid) {
        // An opaque solid fill with nothing transparent above it goes to the sums as above. Under
        // a transparent fill it has to become a level of the stack, because SampleSum needs it for
        // blending.
        flags |= CoverageRun::kSampled;
      } else if (!f->transparent && !transparent_seen) {
        run->sum0 += ColorWord0(f->color);
        run->sum1 += ColorWord1(f->color);
        break;
      }
      // Deeper levels than the record holds overwrite the last one.
      recorded[depth < kFillStackLevels ? depth++ : kFillStackLevels - 1] = f;
    }
    if (fills.corrupt()) {
      // A clipped fill without its clip: no movie's data (see PaintSpan);
      // the run records nothing.
      return;
    }
  }
  if (depth == 0) return;
  if (!run->stacks) {
    run->stacks = static_cast<FillStack*>(stack_pool_.Alloc());
    // Returning before the counts change leaves this sub-row out of the run as if it had shown
    // nothing.
    if (!run->stacks) return;
  }
  for (int j = 0; j < depth; ++j) {
    run->stacks->entries[k + kMaxSubRows * j] = recorded[j];
    // Each stack is compared with that of sub-row 0. The depth test comes first so that no entry
    // is read that sub-row 0 never wrote.
    if (k > 0 && (j >= run->depth[0] || recorded[j] != run->Level(0, j))) {
      flags |= CoverageRun::kDiffers;
    }
  }
  run->depth[k] = static_cast<uint8_t>(depth);
  // Catches a stack that is merely shorter: after A over B, a sub-row with A alone passes the loop
  // without a difference.
  if (k > 0 && depth != run->depth[0]) flags |= CoverageRun::kDiffers;
  run->flags |= flags;
  const uint32_t max_depth = static_cast<uint32_t>(depth) > (run->counts >> 16)
                                 ? static_cast<uint32_t>(depth)
                                 : run->counts >> 16;
  // After a first stack of depth 2 and a second of depth 3, counts is 0x30002.
  run->counts = static_cast<uint32_t>(k + 1) | max_depth << 16;
}

// Leaves the fill's colour for pixel x in fill->color, where solid fills already have theirs.
// Callers must use it before they sample the same fill at another x.
void RasterContext::SampleFill(RasterFill* fill, int32_t x) {
  if (fill->kind != kFillBitmap && fill->kind != kFillGradient) return;
  // A fill seen by several sub-rows is sampled once per pixel.
  const uint32_t stamp = static_cast<uint32_t>(pixel_row_) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
  if (fill->sample_stamp == stamp) return;
  const RasterFillKindOps& ops = fill->kind == kFillBitmap ? routines_->bitmap_ops : routines_->gradient_ops;
  if (ops.sample_pixel) {
    ops.sample_pixel(fill, x, &fill->color);
  } else {
    routines_->samplers[fill->replace_sampler](fill, x, x + 1, &fill->color);
  }
  fill->sample_stamp = stamp;
}

// Adds up one colour per sub-row for pixel x, without dividing. The caller shifts by shift_ for a
// whole pixel, or weights the sums by width for an edge pixel. Three opaque sub-rows out of four
// give an alpha sum of 765, and 765 >> 2 is 191, so missing sub-rows turn into translucency.
void RasterContext::SampleSum(CoverageRun* run, int32_t x, uint32_t* s0, uint32_t* s1) {
  uint32_t w0 = 0, w1 = 0;
  const int count = run->SubRowCount();
  if (count > 0 && run->stacks) {
    const uint32_t flags = run->flags;
    if (flags & CoverageRun::kTransparent) {
      // If the stacks are all alike, one is composited and its result multiplied by the count
      // below.
      const int rows = (flags & CoverageRun::kDiffers) ? count : 1;
      for (int k = 0; k < rows; ++k) {
        const int depth = run->depth[k];
        if (depth == 0) continue;
        RasterFill* bottom = run->Level(k, depth - 1);
        SampleFill(bottom, x);
        RasterColor c = bottom->color;
        // Works from the level above the bottom up to level 0. Alpha 255 replaces what lies below,
        // and alpha 0 leaves it as it is.
        for (int j = depth - 2; j >= 0; --j) {
          RasterFill* f = run->Level(k, j);
          SampleFill(f, x);
          const uint32_t alpha = f->color.alpha;
          if (alpha == 255) {
            c = f->color;
          } else if (alpha != 0) {
            c = ColorOver(f->color, c);
          }
        }
        w0 += ColorWord0(c);
        w1 += ColorWord1(c);
      }
      if (!(flags & CoverageRun::kDiffers)) {
        w0 *= static_cast<uint32_t>(count);
        w1 *= static_cast<uint32_t>(count);
      }
    } else {
      const int rows = (flags & CoverageRun::kDiffers) ? count : 1;
      for (int k = 0; k < rows; ++k) {
        if (run->depth[k] == 0) continue;
        RasterFill* f = run->Level(k, 0);
        SampleFill(f, x);
        RasterColor c = f->color;
        // No transparent fill was met in this run, so level 0 hides the rest and counts as fully
        // opaque.
        c.alpha = 255;
        w0 += ColorWord0(c);
        w1 += ColorWord1(c);
      }
      if (!(flags & CoverageRun::kDiffers)) {
        w0 *= static_cast<uint32_t>(count);
        w1 *= static_cast<uint32_t>(count);
      }
    }
  }
  *s0 = w0 + run->sum0;
  *s1 = w1 + run->sum1;
}

void RasterContext::FlushEdgePixel() {
  if (edge_pixel_x_ != kNoEdgePixel && edge_sum1_ != 0) {
    // The sums cover factor * factor samples.
    const RasterColor c = ShiftedColor(edge_sum0_, edge_sum1_, factor_);
    routines_->blend_pixel[pixel_format_](this, edge_pixel_x_, &c);
  }
  edge_pixel_x_ = kNoEdgePixel;
  edge_sum0_ = edge_sum1_ = 0;
}

// Gathers the shares of neighbouring runs that meet in one pixel, so that the pixel is blended
// once. times is the share's width in sub-pixels. Moving to another x flushes the previous pixel,
// so shares of one pixel must arrive together.
void RasterContext::AddEdgePixel(int32_t x, uint32_t s0, uint32_t s1, uint32_t times) {
  if (x != edge_pixel_x_) {
    FlushEdgePixel();
    edge_pixel_x_ = x;
  }
  edge_sum0_ += s0 * times;
  edge_sum1_ += s1 * times;
}

void RasterContext::ResolveFull(CoverageRun* run, int32_t start, int32_t end) {
  const int format = pixel_format_;
  const int count = run->SubRowCount();
  const uint32_t flags = run->flags;
  // When all sub-rows recorded the same stack, averaging would only give the same colours back, so
  // the fills are painted directly.
  if (count > 0 && !(flags & CoverageRun::kDiffers) && count == factor_) {
    if (flags & CoverageRun::kTransparent) {
      // Every sub-row shows the same stack: composite it at full resolution.
      RasterFill* stack[kFillStackLevels];
      const int depth = run->depth[0];
      for (int j = 0; j < depth; ++j) stack[j] = run->Level(0, j);
      CompositeSpan(stack, depth, start, end);
    } else {
      RasterFill* f = run->Level(0, 0);
      routines_->painters[f->painter](f, start, end);
    }
    return;
  }
  if (count > 0 && (flags & CoverageRun::kSampled)) {
    RasterColor buffer[kRasterChunk];
    // A count below factor_ can mean uncovered sub-rows, through which the destination has to
    // show. Without a valid destination there is nothing to blend with, and the colours are
    // written as they are.
    const bool blend =
        destination_valid_ && ((flags & CoverageRun::kTransparent) || count != factor_);
    const ColorsRoutine write =
        blend ? routines_->blend_colors[format] : routines_->write_colors[format];
    for (int32_t x = start; x < end;) {
      const int32_t n = end - x < kRasterChunk ? end - x : kRasterChunk;
      for (int32_t i = 0; i < n; ++i) {
        uint32_t s0, s1;
        SampleSum(run, x + i, &s0, &s1);
        buffer[i] = ShiftedColor(s0, s1, shift_);
      }
      write(this, x, x + n, buffer);
      x += n;
    }
    return;
  }
  // One colour serves the whole stretch.
  uint32_t s0, s1;
  SampleSum(run, start, &s0, &s1);
  const RasterColor c = ShiftedColor(s0, s1, shift_);
  if (!destination_valid_ || c.alpha == 255) {
    routines_->fill_span[format](this, start, end, &c);
  } else if (c.alpha != 0) {
    routines_->blend_span[format](row_address_, start, &c, end - start);
  }
}

void RasterContext::ResolveRow() {
  pixel_row_ = current_row_ >> shift_;
  row_address_ = pixel_base_ + static_cast<intptr_t>(pixel_row_) * bytes_per_row_;
  CoverageRun* list = runs_;
  // The list is held locally while it is resolved and put back at the end, since ReleaseRuns frees
  // what runs_ points to.
  runs_ = nullptr;
  run_cursor_ = nullptr;
  edge_pixel_x_ = kNoEdgePixel;
  edge_sum0_ = edge_sum1_ = 0;
  const int32_t factor = factor_;
  const int32_t m = factor - 1;
  const int s = shift_;
  for (CoverageRun* run = list; run; run = run->next) {
    if (run->SubRowCount() == 0 && run->sum1 == 0) continue;  // no coverage at all
    // Splits the run into a left edge, whole pixels and a right edge. With factor 4, the run [5,
    // 18) gives 3 sub-pixels to pixel 1, covers pixels 2 and 3 fully and gives 2 sub-pixels to
    // pixel 4.
    const int32_t ps = run->start_x >> s, fs = run->start_x & m;
    const int32_t pe = run->end_x >> s, fe = run->end_x & m;
    uint32_t s0, s1;
    if (ps == pe) {
      if (fe != fs) {
        SampleSum(run, ps, &s0, &s1);
        AddEdgePixel(ps, s0, s1, static_cast<uint32_t>(fe - fs));
      }
      continue;
    }
    int32_t full = ps;
    if (fs != 0) {
      SampleSum(run, ps, &s0, &s1);
      AddEdgePixel(ps, s0, s1, static_cast<uint32_t>(factor - fs));
      full = ps + 1;
    }
    if (full < pe) ResolveFull(run, full, pe);
    if (fe != 0) {
      SampleSum(run, pe, &s0, &s1);
      AddEdgePixel(pe, s0, s1, static_cast<uint32_t>(fe));
    }
  }
  // The last edge pixel is still pending here, as no later one has pushed it out.
  FlushEdgePixel();
  runs_ = list;
  ReleaseRuns();
}

void RasterContext::ReleaseRuns() {
  CoverageRun* run = runs_;
  while (run) {
    CoverageRun* next = run->next;
    if (run->stacks) stack_pool_.Free(run->stacks);
    run_pool_.Free(run);
    run = next;
  }
  runs_ = nullptr;
  run_cursor_ = nullptr;
}

// ---------------------------------------------------------------------------
// Rows of opaque solid fills

bool RasterContext::ReadySolidRows() {
  const int32_t width = device_clip_.xmax - device_clip_.xmin;
  if (width <= 0 || !env_->allocator) return false;
  // The buffer only grows. A narrower clip keeps the old layout, with solid_cut_ still behind the
  // sums of the wider one.
  if (solid_capacity_ < width) {
    if (solid_sums_) env_->allocator->Free(solid_sums_);
    // Nine bytes per pixel, two sums and a mark: a width of 100 takes 900 bytes, with the marks
    // starting at byte 800.
    const size_t bytes = static_cast<size_t>(width) * (2 * sizeof(uint32_t) + 1);
    solid_sums_ = static_cast<uint32_t*>(env_->allocator->Alloc(bytes));
    solid_capacity_ = solid_sums_ ? width : 0;
    if (!solid_sums_) {
      solid_cut_ = nullptr;
      return false;
    }
    // Cleared only on allocation; after that, ResolveSolidRow zeroes the marked entries as it
    // reads them.
    memset(solid_sums_, 0, bytes);
    solid_cut_ = reinterpret_cast<uint8_t*>(solid_sums_ + 2 * static_cast<size_t>(width));
  }
  return true;
}

void RasterContext::ResolveSolidRow() {
  pixel_row_ = current_row_ >> shift_;
  row_address_ = pixel_base_ + static_cast<intptr_t>(pixel_row_) * bytes_per_row_;
  const int format = pixel_format_;
  const int32_t base = device_clip_.xmin;
  uint32_t* sums = solid_sums_;
  uint8_t* cut = solid_cut_;
  const int32_t last = device_clip_.xmax - device_clip_.xmin - 1;
  // The default 565 routine for one pixel, done here.
  const BlendPixelRoutine blend_pixel = routines_->blend_pixel[format];
  uint16_t* const row = blend_pixel == BlendPixel565 ? reinterpret_cast<uint16_t*>(row_address_) : nullptr;
  // Each pixel holds factor * factor samples. A pixel a span boundary cuts
  // is what the runs give an edge pixel (blended); the others are what they
  // give a whole pixel of a run (written, or blended when translucent over
  // a valid destination), in stretches of equal sums.
  for (int32_t i = 0; i <= last;) {
    // The wide read is made only while eight marks remain, so it stays inside the buffer; the tail
    // goes one by one.
    if (i + 8 <= last + 1) {
      // Untouched pixels, eight at a time.
      uint64_t marks;
      memcpy(&marks, cut + i, sizeof marks);
      if (marks == 0) {
        i += 8;
        continue;
      }
      // Straight to the first marked pixel of the eight.
      i += FirstMarkedByte(marks);
    }
    const uint32_t s0 = sums[2 * i], s1 = sums[2 * i + 1];
    const uint8_t mark = cut[i];
    if (mark == 0) {
      ++i;
      continue;
    }
    // Read once: cleared for the next row as it goes.
    sums[2 * i] = sums[2 * i + 1] = 0;
    cut[i] = 0;
    if (s1 == 0) {
      ++i;
      continue;
    }
    if (mark == kSolidCut && row) {
      // The colour's words as ShiftedColor makes them.
      const uint32_t w0 = (s0 >> factor_) & kLaneMask, w1 = (s1 >> factor_) & kLaneMask;
      const uint32_t alpha = w1 >> 16;
      if (alpha == 255) {
        row[base + i] = PackWords565(w0, w1);
      } else if (alpha != 0) {
        row[base + i] = BlendPixelWords(row[base + i], w0, w1, 256u - alpha);
      }
      ++i;
      continue;
    }
    const RasterColor c = ShiftedColor(s0, s1, factor_);
    if (mark == kSolidCut) {
      blend_pixel(this, base + i, &c);
      ++i;
      continue;
    }
    int32_t j = i + 1;
    // A cut pixel ends the stretch even if its sums are equal, because it has to be blended on its
    // own.
    while (j <= last && cut[j] == kSolidCovered && sums[2 * j] == s0 && sums[2 * j + 1] == s1) {
      sums[2 * j] = sums[2 * j + 1] = 0;
      cut[j] = 0;
      ++j;
    }
    if (!destination_valid_ || c.alpha == 255) {
      routines_->fill_span[format](this, base + i, base + j, &c);
    } else if (c.alpha != 0) {
      routines_->blend_span[format](row_address_, base + i, &c, j - i);
    }
    i = j;
  }
}
