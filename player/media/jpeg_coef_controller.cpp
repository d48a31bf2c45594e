// The coefficient controller: turns entropy-decoded blocks into sample rows,
// either one MCU at a time (single-scan images) or through whole-image
// coefficient arrays that every scan refines (multi-scan images and
// buffered-image mode).
#include <cstring>

#include "player/media/jpeg_internal.h"

namespace {

// Single-scan images: one MCU of coefficients, transformed at once.
class SinglePassCoef : public JpegCoefController {
 public:
  explicit SinglePassCoef(JpegDecompress* d) : JpegCoefController(d) {}

  int ConsumeData() override { return kJpegSuspended; }  // input is pulled by output

  int DecompressData(JpegSampleArray* out) override {
    JpegDecompress* d = d_;
    // The rows one iMCU row writes must fit the rows held per component.
    for (int i = 0; i < d->comps_in_scan && i < d->num_components; ++i) {
      const JpegComponent* c = d->scan_components[i];
      int64_t rows = 8 * (static_cast<int64_t>(mcu_rows_per_imcu_row_) + c->mcu_height - 1);
      if (rows > 10 * static_cast<int64_t>(d->components[i].v_samp)) {
        return JpegFail(d, kJpegErrBadState, d->global_state);
      }
    }
    const uint32_t last_col = d->mcus_per_row - 1;
    const uint32_t last_imcu_row = d->total_imcu_rows - 1;
    JpegMasterControl* master = d->master;
    // The blocks of flat MCUs are all zero: each component's first one is
    // transformed, and the others copy its samples.
    JpegSampleArray flat_rows[kJpegMaxComponents] = {};
    uint32_t flat_col[kJpegMaxComponents] = {};
    for (int yoffset = mcu_vert_offset_; yoffset < mcu_rows_per_imcu_row_; ++yoffset) {
      for (uint32_t col = mcu_ctr_; col < d->mcus_per_row; ++col) {
        for (int b = 0; b < d->blocks_in_mcu; ++b) memset(blocks_[b], 0, sizeof(JpegBlock));
        const bool flat = master->flat_from_imcu <= d->input_imcu_row || master->flat_from_mcu_col <= col;
        int r = d->entropy->DecodeMcu(blocks_);
        if (r <= 0) {
          mcu_vert_offset_ = yoffset;
          mcu_ctr_ = col;
          return r;
        }
        if (master->flat_from_mcu_col == JpegMasterControl::kNoFlatRows &&
            master->flat_from_imcu == JpegMasterControl::kNoFlatRows && mcu_rows_per_imcu_row_ == 1 &&
            d->entropy->RestOfScanIsFlat()) {
          master->flat_from_mcu_col = col + 1;
        }
        int blkn = 0;
        for (int ci = 0; ci < d->comps_in_scan; ++ci) {
          const JpegComponent* c = d->scan_components[ci];
          if (!c->needed) {
            blkn += c->mcu_blocks;
            continue;
          }
          JpegIdctRoutine idct = d->idct->routine[c->index];
          int useful_width = col < last_col ? c->mcu_width : c->last_col_width;
          JpegSampleArray rows = out[c->index] + yoffset * kJpegDctSize;
          uint32_t start_col = col * static_cast<uint32_t>(c->mcu_sample_width);
          for (int y = 0; y < c->mcu_height; ++y) {
            if (d->input_imcu_row < last_imcu_row || yoffset + y < c->last_row_height) {
              uint32_t out_col = start_col;
              for (int x = 0; x < useful_width; ++x) {
                JpegSampleArray& from = flat_rows[c->index];
                if (flat && from) {
                  for (int k = 0; k < kJpegDctSize; ++k) {
                    memcpy(rows[k] + out_col, from[k] + flat_col[c->index], kJpegDctSize);
                  }
                } else {
                  idct(c->dct_multipliers, blocks_[blkn + x][0], rows, out_col, d->sample_range_limit);
                  if (flat) {
                    from = rows;
                    flat_col[c->index] = out_col;
                  }
                }
                out_col += kJpegDctSize;
              }
            }
            blkn += c->mcu_width;
            rows += kJpegDctSize;
          }
        }
      }
      mcu_ctr_ = 0;
    }
    if (master->flat_from_imcu == JpegMasterControl::kNoFlatRows && d->entropy->RestOfScanIsFlat()) {
      master->flat_from_imcu = d->input_imcu_row + 1;
    }
    ++d->output_imcu_row;
    if (++d->input_imcu_row < d->total_imcu_rows) {
      StartImcuRow();
      return kJpegRowCompleted;
    }
    d->inputctl->FinishInputPass();
    return kJpegScanCompleted;
  }

  JpegBlock* blocks_[kJpegMaxBlocksInMcu] = {};
};

// Multi-scan images: every scan decodes into whole-image arrays; output
// transforms them one iMCU row at a time.
class MultiScanCoef : public JpegCoefController {
 public:
  explicit MultiScanCoef(JpegDecompress* d) : JpegCoefController(d) {}

  int ConsumeData() override {
    JpegDecompress* d = d_;
    JpegBlock** buffer[kJpegMaxScanComponents];
    for (int ci = 0; ci < d->comps_in_scan; ++ci) {
      const JpegComponent* c = d->scan_components[ci];
      uint32_t v = static_cast<uint32_t>(c->v_samp);
      int r = d->memory->AccessVirtualBlockArray(whole_image[c->index], d->input_imcu_row * v, v,
                                                 true, &buffer[ci]);
      if (r < 0) return r;
    }
    JpegBlock* mcu[kJpegMaxBlocksInMcu];
    for (int yoffset = mcu_vert_offset_; yoffset < mcu_rows_per_imcu_row_; ++yoffset) {
      for (uint32_t col = mcu_ctr_; col < d->mcus_per_row; ++col) {
        int blkn = 0;
        for (int ci = 0; ci < d->comps_in_scan; ++ci) {
          const JpegComponent* c = d->scan_components[ci];
          uint32_t start_col = col * static_cast<uint32_t>(c->mcu_width);
          for (int y = 0; y < c->mcu_height; ++y) {
            JpegBlock* row = buffer[ci][yoffset + y] + start_col;
            for (int x = 0; x < c->mcu_width; ++x) mcu[blkn++] = row + x;
          }
        }
        int r = d->entropy->DecodeMcu(mcu);
        if (r <= 0) {
          mcu_vert_offset_ = yoffset;
          mcu_ctr_ = col;
          return r;
        }
      }
      mcu_ctr_ = 0;
    }
    if (++d->input_imcu_row < d->total_imcu_rows) {
      StartImcuRow();
      return kJpegRowCompleted;
    }
    d->inputctl->FinishInputPass();
    return kJpegScanCompleted;
  }

  // Once the input has settled every pass shows the same coefficients: the
  // iMCU rows from the first whose blocks are one and the same DC-only block
  // (per component) on are flat, and so are the output rows one iMCU row
  // later (see JpegMasterControl).
  void StartOutputPass() override {
    JpegDecompress* d = d_;
    d->output_imcu_row = 0;
    JpegMasterControl* m = d->master;
    m->flat_from_imcu = JpegMasterControl::kNoFlatRows;
    m->flat_row = nullptr;
    m->flat_row_kept = false;
    // Settled: the input ended, or failed between scans (no more is read).
    const bool settled = d->inputctl->eoi_reached || (m->input_failure < 0 && d->input_imcu_row >= d->total_imcu_rows);
    if (settled) m->flat_from_imcu = FirstFlatImcuRow();
  }

  int DecompressData(JpegSampleArray* out) override {
    JpegDecompress* d = d_;
    // Let the input get ahead of the output first.
    while (d->input_scan_number < d->output_scan_number ||
           (d->input_scan_number == d->output_scan_number &&
            d->input_imcu_row <= d->output_imcu_row)) {
      if (d->inputctl->eoi_reached) break;
      int r = d->inputctl->Consume();
      if (r <= 0) return r;
    }
    const uint32_t last_imcu_row = d->total_imcu_rows - 1;
    for (int ci = 0; ci < d->num_components; ++ci) {
      const JpegComponent* c = &d->components[ci];
      if (!c->needed) continue;
      uint32_t v = static_cast<uint32_t>(c->v_samp);
      JpegBlock** buffer = nullptr;
      int r = d->memory->AccessVirtualBlockArray(whole_image[ci], d->output_imcu_row * v, v, false,
                                                 &buffer);
      if (r < 0) return r;
      uint32_t block_rows = v;
      if (d->output_imcu_row >= last_imcu_row) {
        block_rows = c->height_in_blocks % v;
        if (block_rows == 0) block_rows = v;
      }
      JpegIdctRoutine idct = d->idct->routine[ci];
      JpegSampleArray rows = out[ci];
      for (uint32_t y = 0; y < block_rows; ++y) {
        JpegBlock* blocks = buffer[y];
        uint32_t out_col = 0;
        for (uint32_t x = 0; x < c->width_in_blocks; ++x) {
          idct(c->dct_multipliers, blocks[x], rows, out_col, d->sample_range_limit);
          out_col += kJpegDctSize;
        }
        rows += kJpegDctSize;
      }
    }
    if (++d->output_imcu_row < d->total_imcu_rows) return kJpegRowCompleted;
    return kJpegScanCompleted;
  }

 private:
  // The first iMCU row from which each component's blocks are all the same
  // block with only a DC term (the row count when the last row is not so).
  uint32_t FirstFlatImcuRow() const {
    const JpegDecompress* d = d_;
    static const JpegBlock kZero = {};
    JpegBlock like[kJpegMaxComponents] = {};
    for (uint32_t row = d->total_imcu_rows; row > 0; --row) {
      for (int ci = 0; ci < d->num_components; ++ci) {
        const JpegComponent* c = &d->components[ci];
        if (!c->needed) continue;
        const uint64_t v = static_cast<uint64_t>(c->v_samp);
        for (uint64_t y = 0; y < v; ++y) {
          const uint64_t block_row = (uint64_t{row} - 1) * v + y;
          if (block_row >= c->height_in_blocks) break;
          bool zero = false;
          size_t width = 0;
          const JpegBlock* b = d->memory->PeekBlockRow(whole_image[ci], static_cast<uint32_t>(block_row), &zero, &width);
          if (width < c->width_in_blocks || c->width_in_blocks == 0) return row;
          if (row == d->total_imcu_rows && y == 0) {
            // The block the rows below must all be: DC only.
            if (b) memcpy(&like[ci], b, sizeof(JpegBlock));
            if (!b && !zero) return row;
            if (memcmp(&like[ci][1], &kZero[1], sizeof(JpegBlock) - sizeof(JpegCoef)) != 0) return row;
          }
          if (!b) {
            if (!zero || memcmp(&like[ci], &kZero, sizeof(JpegBlock)) != 0) return row;
            continue;
          }
          // The first block is that block, and each is the same as the next.
          if (memcmp(b, &like[ci], sizeof(JpegBlock)) != 0 ||
              memcmp(b, b + 1, (size_t{c->width_in_blocks} - 1) * sizeof(JpegBlock)) != 0) {
            return row;
          }
        }
      }
    }
    return 0;
  }
};

}  // namespace

void JpegCoefController::StartInputPass() {
  d_->input_imcu_row = 0;
  StartImcuRow();
}

void JpegCoefController::StartImcuRow() {
  if (d_->comps_in_scan > 1) {
    mcu_rows_per_imcu_row_ = 1;
  } else {
    const JpegComponent* c = d_->scan_components[0];
    mcu_rows_per_imcu_row_ =
        d_->input_imcu_row < d_->total_imcu_rows - 1 ? c->v_samp : c->last_row_height;
  }
  mcu_ctr_ = 0;
  mcu_vert_offset_ = 0;
}

int JpegCoefController::Create(JpegDecompress* d, bool need_full_buffer) {
  JpegMemoryManager* m = d->memory;
  if (need_full_buffer) {
    MultiScanCoef* coef = nullptr;
    void* p = nullptr;
    int r = m->AllocSmall(kJpegPoolImage, sizeof(MultiScanCoef), &p);
    if (r < 0) return r;
    coef = new (p) MultiScanCoef(d);
    for (int ci = 0; ci < d->num_components; ++ci) {
      const JpegComponent* c = &d->components[ci];
      uint32_t h = static_cast<uint32_t>(c->h_samp), v = static_cast<uint32_t>(c->v_samp);
      uint32_t width = (c->width_in_blocks + h - 1) / h * h;
      uint32_t height = (c->height_in_blocks + v - 1) / v * v;
      r = m->RequestVirtualBlockArray(kJpegPoolImage, true, width, height, v,
                                      &coef->whole_image[ci]);
      if (r < 0) return r;
    }
    coef->has_whole_image = true;
    d->coef = coef;
    return 0;
  }
  void* p = nullptr;
  int r = m->AllocSmall(kJpegPoolImage, sizeof(SinglePassCoef), &p);
  if (r < 0) return r;
  SinglePassCoef* coef = new (p) SinglePassCoef(d);
  void* blocks = nullptr;
  r = m->AllocLarge(kJpegPoolImage, kJpegMaxBlocksInMcu * sizeof(JpegBlock), &blocks);
  if (r < 0) return r;
  for (int i = 0; i < kJpegMaxBlocksInMcu; ++i) {
    coef->blocks_[i] = static_cast<JpegBlock*>(blocks) + i;
  }
  d->coef = coef;
  return 0;
}
