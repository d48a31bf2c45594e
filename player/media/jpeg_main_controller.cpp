// The main controller holds the sample rows of one iMCU row per component and
// hands them to the post-processor one row group at a time (a row group is a
// component's vertical sampling factor in rows, 8 per iMCU row).
//
// With context rows (for the 2h2v smoothing upsampler) each component's rows
// form a ring of 10 row groups: iMCU row k is decoded into groups
// (8k .. 8k+7) mod 10, which leaves the two groups before it untouched, so the
// last row group of an iMCU row can wait for its lower neighbour while the
// next iMCU row is decoded. Every row group is handed on with one row of
// context above and below; at the top the first row stands in for the row
// above, at the bottom the last real row stands in for every row past it.
#include <cstring>

#include "player/media/jpeg_internal.h"

namespace {

constexpr int kGroupsPerImcu = 8;
constexpr int kRingGroups = 10;

enum ContextState : int32_t { kPrepare = 0, kProcess = 1, kPostponed = 2, kDone = 3 };

}  // namespace

int JpegPostProcessor::Create(JpegDecompress* d) {
  void* p = nullptr;
  int r = d->memory->AllocSmall(kJpegPoolImage, sizeof(JpegPostProcessor), &p);
  if (r < 0) return r;
  d->post = new (p) JpegPostProcessor(d);
  return 0;
}

int JpegPostProcessor::StartPass(int mode) {
  // Only pass-through exists: there is no colour quantisation to buffer for.
  if (mode != kJpegBufferPassThru) return JpegFail(d_, kJpegErrBadBufferMode);
  next_row_ = 0;
  return 0;
}

int JpegMainController::Create(JpegDecompress* d) {
  void* p = nullptr;
  int r = d->memory->AllocSmall(kJpegPoolImage, sizeof(JpegMainController), &p);
  if (r < 0) return r;
  JpegMainController* m = new (p) JpegMainController(d);
  d->main = m;
  m->context_ = d->upsample->need_context_rows != 0;
  if (m->context_ && d->min_dct_size < 2) return JpegFail(d, kJpegErrNotBuilt44);
  for (int ci = 0; ci < d->num_components; ++ci) {
    const JpegComponent* c = &d->components[ci];
    uint32_t group = static_cast<uint32_t>(c->v_samp);
    uint32_t rows = group * (m->context_ ? kRingGroups : kGroupsPerImcu);
    size_t width = static_cast<size_t>(c->width_in_blocks) * kJpegDctSize;
    r = d->memory->AllocSampleArray(kJpegPoolImage, width, rows, &m->buffer_[ci]);
    if (r < 0) return r;
    // Rows that no scan writes (a component named twice in a scan) stay flat
    // instead of showing old memory.
    for (uint32_t y = 0; y < rows; ++y) memset(m->buffer_[ci][y], 0, width);
    if (m->context_) {
      r = d->memory->New(kJpegPoolImage, &m->decode_list_[ci], group * kGroupsPerImcu);
      if (r < 0) return r;
      r = d->memory->New(kJpegPoolImage, &m->group_list_[ci], group + 2);
      if (r < 0) return r;
    }
  }
  return 0;
}

int JpegMainController::StartPass(int mode) {
  if (mode != kJpegBufferPassThru) return JpegFail(d_, kJpegErrBadBufferMode);
  buffer_full_ = false;
  rowgroup_ctr_ = 0;
  context_state_ = kPrepare;
  rowgroups_avail_ = kGroupsPerImcu;
  imcu_row_ctr_ = 0;
  return 0;
}

int JpegMainController::ProcessData(JpegSampleRow* out, uint32_t* out_ctr, uint32_t out_avail) {
  return context_ ? ProcessContext(out, out_ctr, out_avail) : ProcessSimple(out, out_ctr, out_avail);
}

int JpegMainController::ProcessSimple(JpegSampleRow* out, uint32_t* out_ctr, uint32_t out_avail) {
  if (!buffer_full_) {
    int r = d_->coef->DecompressData(buffer_);
    if (r <= 0) return r;
    buffer_full_ = true;
    rowgroup_ctr_ = 0;
  }
  while (rowgroup_ctr_ < kGroupsPerImcu && *out_ctr < out_avail) {
    for (int ci = 0; ci < d_->num_components; ++ci) {
      group_rows_[ci] = buffer_[ci] + rowgroup_ctr_ * d_->components[ci].v_samp;
    }
    if (d_->post->Process(group_rows_, out, out_ctr, out_avail)) ++rowgroup_ctr_;
  }
  if (rowgroup_ctr_ >= kGroupsPerImcu) buffer_full_ = false;
  return 0;
}

// The row pointers that iMCU row k is decoded through.
void JpegMainController::MakeDecodeLists(uint32_t k) {
  for (int ci = 0; ci < d_->num_components; ++ci) {
    int v = d_->components[ci].v_samp;
    for (int j = 0; j < kGroupsPerImcu; ++j) {
      int g = static_cast<int>((static_cast<uint64_t>(k) * kGroupsPerImcu + j) % kRingGroups);
      for (int r = 0; r < v; ++r) decode_list_[ci][j * v + r] = buffer_[ci][g * v + r];
    }
  }
}

// Row group j of iMCU row k with one context row on each side.
void JpegMainController::MakeGroupLists(uint32_t k, int j) {
  const uint32_t last_imcu = d_->total_imcu_rows - 1;
  for (int ci = 0; ci < d_->num_components; ++ci) {
    const JpegComponent* c = &d_->components[ci];
    const int v = c->v_samp;
    // Real rows of this component in iMCU row k.
    int64_t real = static_cast<int64_t>(c->sample_height) - static_cast<int64_t>(k) * 8 * v;
    for (int r = -1; r <= v; ++r) {
      int64_t x = static_cast<int64_t>(j) * v + r;  // row within iMCU row k, may be -1 or 8v
      uint64_t imcu = k;
      if (k == last_imcu && x >= real) x = real - 1;
      if (x < 0) {
        if (k == 0) {
          x = 0;
        } else {
          imcu = k - 1;
          x = 8 * v - 1;
        }
      }
      uint64_t g = (imcu * kGroupsPerImcu + static_cast<uint64_t>(x / v)) % kRingGroups;
      group_list_[ci][r + 1] = buffer_[ci][g * v + static_cast<uint64_t>(x % v)];
    }
    group_rows_[ci] = group_list_[ci] + 1;
  }
}

int JpegMainController::ProcessContext(JpegSampleRow* out, uint32_t* out_ctr, uint32_t out_avail) {
  const uint32_t last_imcu = d_->total_imcu_rows - 1;
  for (;;) {
    if (context_state_ == kDone || *out_ctr >= out_avail) return 0;
    const uint32_t k = imcu_row_ctr_;
    if (context_state_ == kPrepare) {
      MakeDecodeLists(k);
      int r = d_->coef->DecompressData(decode_list_);
      if (r <= 0) return r;
      rowgroups_avail_ = kGroupsPerImcu;
      if (k == last_imcu) {
        // Only the row groups that hold real output rows.
        uint32_t vmax = static_cast<uint32_t>(d_->max_v_samp);
        uint64_t left = d_->image_height - static_cast<uint64_t>(k) * kGroupsPerImcu * vmax;
        uint64_t groups = (left + vmax - 1) / vmax;
        rowgroups_avail_ = groups < kGroupsPerImcu ? static_cast<int32_t>(groups) : kGroupsPerImcu;
      }
      rowgroup_ctr_ = 0;
      context_state_ = k > 0 ? kPostponed : kProcess;
      continue;
    }
    if (context_state_ == kPostponed) {
      // The last row group of the previous iMCU row now has its lower context.
      MakeGroupLists(k - 1, kGroupsPerImcu - 1);
      if (!d_->post->Process(group_rows_, out, out_ctr, out_avail)) return 0;
      context_state_ = kProcess;
      continue;
    }
    // kProcess: every row group but the last, which waits for the next iMCU
    // row, except at the bottom of the image.
    int limit = k == last_imcu ? rowgroups_avail_ : kGroupsPerImcu - 1;
    while (rowgroup_ctr_ < limit) {
      if (*out_ctr >= out_avail) return 0;
      MakeGroupLists(k, rowgroup_ctr_);
      if (!d_->post->Process(group_rows_, out, out_ctr, out_avail)) return 0;
      ++rowgroup_ctr_;
    }
    if (k == last_imcu) {
      context_state_ = kDone;
      return 0;
    }
    ++imcu_row_ctr_;
    context_state_ = kPrepare;
  }
}
