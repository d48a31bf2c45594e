// Upsampling: brings every component to full resolution, one row group at a
// time, with triangle-filter smoothing for the common 2:1 cases, then hands
// the rows to colour conversion.
#include <cstring>

#include "player/media/jpeg_internal.h"

namespace {

// Rounds up, so an odd width keeps its last sample: an output width of 5 at expand 2 needs 3 input
// samples.
uint32_t InputWidth(const JpegDecompress* d, int expand) {
  return (d->output_width + static_cast<uint32_t>(expand) - 1) / static_cast<uint32_t>(expand);
}

// The input samples of a row that make the first `columns` output samples
// at `expand` to one, of the w there are; `context` more for smoothing,
// whose right edge differs from the middle of a row.
uint32_t NeededWidth(uint32_t w, uint32_t columns, uint32_t expand, uint32_t context) {
  // The sum is 64 bits wide so that it cannot wrap. For 10 columns at expand 2 with context 2 it
  // gives 5 + 2 = 7 samples, or w if the row is shorter.
  const uint64_t needed = (uint64_t{columns} + expand - 1) / expand + context;
  return needed < w ? static_cast<uint32_t>(needed) : w;
}

void NoOp(JpegUpsampler*, const JpegComponent*, const JpegSampleRow*, JpegSampleArray) {}

// 2h1v, each sample twice.
void H2V1Replicate(JpegUpsampler* up, const JpegComponent* c, const JpegSampleRow* in,
                   JpegSampleArray out) {
  (void)c;
  const uint32_t w = NeededWidth(up->input_width_2, up->columns, 2, 0);
  for (int y = 0; y < up->max_v; ++y) {
    const uint8_t* s = in[y];
    uint8_t* o = out[y];
    for (uint32_t x = 0; x < w; ++x) {
      o[0] = o[1] = s[x];
      o += 2;
    }
  }
}

// 2h2v, each sample twice and each row twice.
void H2V2Replicate(JpegUpsampler* up, const JpegComponent* c, const JpegSampleRow* in,
                   JpegSampleArray out) {
  const uint32_t w = NeededWidth(up->input_width_2, up->columns, 2, 0);
  for (int y = 0; y < c->v_samp; ++y) {
    const uint8_t* s = in[y];
    uint8_t* o = out[2 * y];
    for (uint32_t x = 0; x < w; ++x) {
      o[0] = o[1] = s[x];
      o += 2;
    }
    memcpy(out[2 * y + 1], out[2 * y], 2 * static_cast<size_t>(w));
  }
}

// Any integral factors: each sample h_expand times, each row v_expand times.
void GenericReplicate(JpegUpsampler* up, const JpegComponent* c, const JpegSampleRow* in,
                      JpegSampleArray out) {
  const int ci = c->index;
  const int he = up->h_expand[ci], ve = up->v_expand[ci];
  const uint32_t w = NeededWidth(InputWidth(up->decompress(), he), up->columns, static_cast<uint32_t>(he), 0);
  const size_t out_bytes = static_cast<size_t>(w) * static_cast<size_t>(he);
  for (int y = 0; y < c->v_samp; ++y) {
    const uint8_t* s = in[y];
    uint8_t* o = out[y * ve];
    for (uint32_t x = 0; x < w; ++x) {
      for (int k = 0; k < he; ++k) *o++ = s[x];
    }
    for (int k = 1; k < ve; ++k) memcpy(out[y * ve + k], out[y * ve], out_bytes);
  }
}

// 2h1v smoothing: each output sample is 3/4 of its nearer and 1/4 of its
// further input sample, with ties rounded alternately.
void H2V1Fancy(JpegUpsampler* up, const JpegComponent* c, const JpegSampleRow* in,
               JpegSampleArray out) {
  // The context of 2 keeps the right-edge formulas below away from the wanted columns when the row
  // is cut short: for 10 columns w is 7, so the edge case writes outputs 12 and 13. Create picks
  // this routine for components more than 2 samples wide, so s[1] and s[w - 2] exist.
  const uint32_t w = NeededWidth(c->sample_width, up->columns, 2, 2);
  for (int y = 0; y < up->max_v; ++y) {
    const uint8_t* s = in[y];
    uint8_t* o = out[y];
    int cur = s[0];
    o[0] = static_cast<uint8_t>(cur);
    o[1] = static_cast<uint8_t>((3 * cur + s[1] + 2) >> 2);
    for (uint32_t j = 1; j + 1 < w; ++j) {
      cur = 3 * s[j];
      // The biases 1 and 2 send ties opposite ways. Between neighbours 10 and 20, the output
      // nearer 10 is (30 + 20 + 2) >> 2 = 13 and the one nearer 20 is (60 + 10 + 1) >> 2 = 17,
      // where both exact values end in .5.
      o[2 * j] = static_cast<uint8_t>((cur + s[j - 1] + 1) >> 2);
      o[2 * j + 1] = static_cast<uint8_t>((cur + s[j + 1] + 2) >> 2);
    }
    o[2 * w - 2] = static_cast<uint8_t>((3 * s[w - 1] + s[w - 2] + 1) >> 2);
    o[2 * w - 1] = s[w - 1];
  }
}

// 2h2v smoothing: the triangle filter in both directions (weights 9, 3, 3, 1
// over 16). Needs the rows above and below the row group.
void H2V2Fancy(JpegUpsampler* up, const JpegComponent* c, const JpegSampleRow* in,
               JpegSampleArray out) {
  const uint32_t w = NeededWidth(c->sample_width, up->columns, 2, 2);
  int* col = up->column_sums;
  for (int y = 0; y < c->v_samp; ++y) {
    const uint8_t* near = in[y];
    for (int half = 0; half < 2; ++half) {
      // The upper output row leans on the input row above, the lower one on the row below. For the
      // first and last rows of the group these are in[-1] and in[v_samp], so the caller's row
      // pointers must reach one past the group at both ends.
      const uint8_t* far = half == 0 ? in[y - 1] : in[y + 1];
      uint8_t* o = out[2 * y + half];
      // The vertical step is done first and left unrounded, at 4 times the sample scale. The
      // horizontal step multiplies by 4 again, hence the shift by 4 below, and rounding happens
      // once.
      for (uint32_t j = 0; j < w; ++j) col[j] = 3 * near[j] + far[j];
      o[0] = static_cast<uint8_t>((4 * col[0] + 8) >> 4);
      o[1] = static_cast<uint8_t>((3 * col[0] + col[1] + 7) >> 4);
      for (uint32_t j = 1; j + 1 < w; ++j) {
        int cur = 3 * col[j];
        o[2 * j] = static_cast<uint8_t>((cur + col[j - 1] + 8) >> 4);
        // Biases 8 and 7 alternate the ties here too: column sums 360 and 400 give (1080 + 400 +
        // 7) >> 4 = 92 for an exact 92.5, where a bias of 8 would give 93.
        o[2 * j + 1] = static_cast<uint8_t>((cur + col[j + 1] + 7) >> 4);
      }
      o[2 * w - 2] = static_cast<uint8_t>((3 * col[w - 1] + col[w - 2] + 8) >> 4);
      o[2 * w - 1] = static_cast<uint8_t>((4 * col[w - 1] + 7) >> 4);
    }
  }
}

}  // namespace

// Picks one routine per component by comparing its sampling factors with the largest ones, H and
// V. With H and V both 2, a 2x2 component is passed through and a 1x1 component is doubled both
// ways. Everything is allocated from the image pool, and a negative result is handed straight back
// to the caller.
int JpegUpsampler::Create(JpegDecompress* d) {
  if (d->cosited_sampling) return JpegFail(d, kJpegErrCositedNotBuilt);
  void* p = nullptr;
  int r = d->memory->AllocSmall(kJpegPoolImage, sizeof(JpegUpsampler), &p);
  if (r < 0) return r;
  JpegUpsampler* up = new (p) JpegUpsampler(d);
  d->upsample = up;
  const bool fancy = d->do_fancy_upsampling && d->min_dct_size > 1;
  const int H = d->max_h_samp, V = d->max_v_samp;
  up->max_v = V;
  up->input_width_2 = InputWidth(d, 2);
  uint32_t widest = 0;
  for (int ci = 0; ci < d->num_components; ++ci) {
    const JpegComponent* c = &d->components[ci];
    const int h = c->h_samp, v = c->v_samp;
    up->rowgroup_height[ci] = v;
    bool own_buffer = true;
    if (!c->needed) {
      // Not null, because Upsample takes a null method to mean that the input rows are used as
      // they are.
      up->methods[ci] = NoOp;
      own_buffer = false;
    } else if (h == H && v == V) {
      up->methods[ci] = nullptr;  // full size: the rows are passed on as they are
      own_buffer = false;
    } else if (2 * h == H && v == V) {
      // The smoothing routines treat the first and last samples apart from the middle, so very
      // narrow components are replicated instead.
      up->methods[ci] = fancy && c->sample_width > 2 ? H2V1Fancy : H2V1Replicate;
    } else if (2 * h == H && 2 * v == V) {
      if (fancy && c->sample_width > 2) {
        up->methods[ci] = H2V2Fancy;
        // One component smoothed vertically is enough to raise this for the whole upsampler, as
        // H2V2Fancy reads the rows around its group.
        up->need_context_rows = 1;
        if (c->sample_width > widest) widest = c->sample_width;
      } else {
        up->methods[ci] = H2V2Replicate;
      }
    } else if (H % h == 0 && V % v == 0) {
      up->methods[ci] = GenericReplicate;
      // Whole ratios only: H 4 with h 1 gives 4 copies of each sample, while H 3 with h 2 fails
      // the test above and is refused below.
      up->h_expand[ci] = static_cast<uint8_t>(H / h);
      up->v_expand[ci] = static_cast<uint8_t>(V / v);
    } else {
      return JpegFail(d, kJpegErrFractSampleNotBuilt);
    }
    if (own_buffer) {
      // Rounded up to a multiple of H because the routines write whole groups of samples: for a
      // width of 5 with H 2, three input samples write 6 outputs.
      size_t width = (static_cast<size_t>(d->output_width) + H - 1) / H * H;
      r = d->memory->AllocSampleArray(kJpegPoolImage, width, static_cast<uint32_t>(V),
                                      &up->color_buf[ci]);
      if (r < 0) return r;
    }
  }
  // Components are upsampled one after another, so a single buffer as wide as the widest smoothed
  // component serves them all.
  if (widest) {
    r = d->memory->New(kJpegPoolImage, &up->column_sums, widest);
    if (r < 0) return r;
  }
  return 0;
}

void JpegUpsampler::StartPass() {
  // Marks the row group as used up, so that the first Upsample call fills the buffers instead of
  // converting rows that were never made.
  next_row_out = max_v;
  columns = d_->output_width;
  rows_to_go = d_->output_height;
}

// Upsamples a row group once, then converts as many of its rows as the caller has room for. False
// means that rows of this group are left: call again with the same group and more output room.
// True means that the group, or the image, is finished.
bool JpegUpsampler::Upsample(JpegSampleRow* const* group_rows, JpegSampleRow* out,
                             uint32_t* out_ctr, uint32_t out_avail) {
  if (rows_to_go == 0) return true;
  if (next_row_out >= max_v) {
    // Worked out anew for each row group, before the routines run, since they read it to decide
    // how much of each row to produce.
    columns = JpegConvertedColumns(d_, uint64_t{d_->output_scanline} + *out_ctr);
    for (int ci = 0; ci < d_->num_components; ++ci) {
      JpegUpsampleRoutine method = methods[ci];
      if (!method) {
        component_rows_[ci] = group_rows[ci];
      } else {
        method(this, &d_->components[ci], group_rows[ci], color_buf[ci]);
        component_rows_[ci] = color_buf[ci];
      }
    }
    next_row_out = 0;
  }
  // The smallest of the rows left in the group, in the image and in the caller's array. With max_v
  // 2 and room for one row, n is 1 and the result false; the next call converts the second row
  // without upsampling again.
  uint32_t n = static_cast<uint32_t>(max_v - next_row_out);
  if (n > rows_to_go) n = rows_to_go;
  if (n > out_avail - *out_ctr) n = out_avail - *out_ctr;
  d_->cconvert->Convert(component_rows_, static_cast<uint32_t>(next_row_out), out + *out_ctr, n, columns);
  *out_ctr += n;
  rows_to_go -= n;
  next_row_out += static_cast<int32_t>(n);
  return next_row_out >= max_v || rows_to_go == 0;
}
