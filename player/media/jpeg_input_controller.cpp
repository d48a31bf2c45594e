// The input controller: alternates between reading markers (between scans)
// and decoding scan data, derives the frame's geometry at the first scan and
// each scan's MCU layout.
#include "player/media/jpeg_internal.h"

namespace {

// The 64-bit operands keep products such as width times sampling factor from wrapping before the
// division. b must not be zero; 100 over 16 gives 7.
uint32_t DivRoundUp(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

}  // namespace

// Allocated from the permanent pool, so freeing the image pool between pictures leaves the
// controller in place.
int JpegInputController::Create(JpegDecompress* d) {
  void* p = nullptr;
  int r = d->memory->AllocSmall(kJpegPoolPermanent, sizeof(JpegInputController), &p);
  if (r < 0) return r;
  d->inputctl = new (p) JpegInputController(d);
  return 0;
}

// Returns the controller to the state before any header. With consume_data_ cleared, the next
// Consume reads markers, and coef_bits is only dropped here, not freed.
void JpegInputController::Reset() {
  consume_data_ = false;
  has_multiple_scans = 0;
  eoi_reached = 0;
  inheaders = 1;
  if (d_->error && d_->error->reset) d_->error->reset(d_);
  d_->marker->Reset();
  d_->coef_bits = nullptr;
}

int JpegInputController::Consume() {
  if (consume_data_) return d_->coef->ConsumeData();
  return ConsumeMarkers();
}

// The first start of scan only fixes the geometry and returns; consume_data_ stays false until
// StartInputPass is called from outside. Later scans are started right here.
int JpegInputController::ConsumeMarkers() {
  // The end of image is sticky: further calls never touch the source until Reset.
  if (eoi_reached) return kJpegReachedEoi;
  int r = d_->marker->ReadMarkers();
  if (r == kJpegReachedSos) {
    if (inheaders) {
      int s = InitialSetup();
      if (s < 0) return s;
      inheaders = 0;
    } else {
      // A single-scan image has nothing more to read.
      if (!has_multiple_scans) return JpegFail(d_, kJpegErrEoiExpected);
      int s = StartInputPass();
      if (s < 0) return s;
    }
    return kJpegReachedSos;
  }
  if (r == kJpegReachedEoi) {
    eoi_reached = 1;
    if (inheaders) {
      // An image that ends before any scan is a failure only if a frame header was seen; tables
      // alone end normally.
      if (d_->marker->saw_sof) return JpegFail(d_, kJpegErrSofNoSos);
    } else if (d_->output_scan_number > d_->input_scan_number) {
      // An output scan requested past the end falls back to the last one read: 5 becomes 3 after
      // three scans.
      d_->output_scan_number = d_->input_scan_number;
    }
    return kJpegReachedEoi;
  }
  return r;
}

int JpegInputController::InitialSetup() {
  JpegDecompress* d = d_;
  if (d->image_width > kJpegMaxDimension || d->image_height > kJpegMaxDimension) {
    return JpegFail(d, kJpegErrImageTooBig, static_cast<int>(kJpegMaxDimension));
  }
  if (d->data_precision != 8) return JpegFail(d, kJpegErrBadPrecision, d->data_precision);
  if (d->num_components > kJpegMaxComponents) {
    return JpegFail(d, kJpegErrComponentCount, d->num_components, kJpegMaxComponents);
  }
  d->max_h_samp = 1;
  d->max_v_samp = 1;
  for (int ci = 0; ci < d->num_components; ++ci) {
    JpegComponent* c = &d->components[ci];
    // These bounds also keep the later divisions and remainders by sampling factors away from
    // zero.
    if (c->h_samp < 1 || c->h_samp > 4 || c->v_samp < 1 || c->v_samp > 4) {
      return JpegFail(d, kJpegErrBadSampling);
    }
    if (c->h_samp > d->max_h_samp) d->max_h_samp = c->h_samp;
    if (c->v_samp > d->max_v_samp) d->max_v_samp = c->v_samp;
  }
  d->min_dct_size = kJpegDctSize;
  const uint64_t w = d->image_width, h = d->image_height;
  const uint64_t mh = static_cast<uint64_t>(d->max_h_samp), mv = static_cast<uint64_t>(d->max_v_samp);
  // Needs the final maxima, hence a second loop. For a width of 100, a component with h_samp 1
  // under a maximum of 2 gets 50 samples and 7 blocks per row.
  for (int ci = 0; ci < d->num_components; ++ci) {
    JpegComponent* c = &d->components[ci];
    c->dct_size = kJpegDctSize;
    c->width_in_blocks = DivRoundUp(w * static_cast<uint64_t>(c->h_samp), mh * kJpegDctSize);
    c->height_in_blocks = DivRoundUp(h * static_cast<uint64_t>(c->v_samp), mv * kJpegDctSize);
    c->sample_width = DivRoundUp(w * static_cast<uint64_t>(c->h_samp), mh);
    c->sample_height = DivRoundUp(h * static_cast<uint64_t>(c->v_samp), mv);
    c->needed = 1;
    c->quant = nullptr;
  }
  d->total_imcu_rows = DivRoundUp(h, mv * kJpegDctSize);
  // A progressive image counts as multi-scan even if its first scan names every component, since
  // later scans refine the same coefficients.
  has_multiple_scans = (d->comps_in_scan < d->num_components || d->progressive_mode) ? 1 : 0;
  return 0;
}

int JpegInputController::PerScanSetup() {
  JpegDecompress* d = d_;
  // A lone component is not interleaved: its MCU is one block whatever its sampling factors, and
  // the scan covers just its own blocks.
  if (d->comps_in_scan == 1) {
    JpegComponent* c = d->scan_components[0];
    d->mcus_per_row = c->width_in_blocks;
    d->mcu_rows_in_scan = c->height_in_blocks;
    c->mcu_width = 1;
    c->mcu_height = 1;
    c->mcu_blocks = 1;
    c->mcu_sample_width = kJpegDctSize;
    c->last_col_width = 1;
    // Block rows left in the bottom iMCU row; remainder 0 means a full one. With v_samp 2, 13
    // block rows give 1 and 12 give 2.
    int rows = static_cast<int>(c->height_in_blocks % static_cast<uint32_t>(c->v_samp));
    c->last_row_height = rows ? rows : c->v_samp;
    d->blocks_in_mcu = 1;
    d->mcu_membership[0] = 0;
    return 0;
  }
  if (d->comps_in_scan < 1 || d->comps_in_scan > kJpegMaxScanComponents) {
    return JpegFail(d, kJpegErrComponentCount, d->comps_in_scan, kJpegMaxScanComponents);
  }
  d->mcus_per_row = DivRoundUp(d->image_width, static_cast<uint64_t>(d->max_h_samp) * kJpegDctSize);
  d->mcu_rows_in_scan =
      DivRoundUp(d->image_height, static_cast<uint64_t>(d->max_v_samp) * kJpegDctSize);
  d->blocks_in_mcu = 0;
  for (int i = 0; i < d->comps_in_scan; ++i) {
    JpegComponent* c = d->scan_components[i];
    c->mcu_width = c->h_samp;
    c->mcu_height = c->v_samp;
    c->mcu_blocks = c->h_samp * c->v_samp;
    c->mcu_sample_width = c->h_samp * kJpegDctSize;
    int cols = static_cast<int>(c->width_in_blocks % static_cast<uint32_t>(c->h_samp));
    c->last_col_width = cols ? cols : c->h_samp;
    int rows = static_cast<int>(c->height_in_blocks % static_cast<uint32_t>(c->v_samp));
    c->last_row_height = rows ? rows : c->v_samp;
    // Checked before the entries are written, so the index stays below kJpegMaxBlocksInMcu.
    if (d->blocks_in_mcu + c->mcu_blocks > kJpegMaxBlocksInMcu) {
      return JpegFail(d, kJpegErrBadMcuSize);
    }
    // Maps each block to its component's position in the scan: factors 2x2, 1x1, 1x1 give
    // 0,0,0,0,1,2.
    for (int b = 0; b < c->mcu_blocks; ++b) d->mcu_membership[d->blocks_in_mcu++] = i;
  }
  return 0;
}

int JpegInputController::LatchQuantTables() {
  // A component keeps the table it had at its first scan, even when the table
  // is redefined later.
  for (int i = 0; i < d_->comps_in_scan; ++i) {
    JpegComponent* c = d_->scan_components[i];
    if (c->quant) continue;
    int n = c->quant_table;
    if (n < 0 || n >= kJpegNumTables || !d_->quant_tables[n]) {
      return JpegFail(d_, kJpegErrNoQuantTable, n);
    }
    JpegQuantTable* copy = nullptr;
    int r = d_->memory->New(kJpegPoolImage, &copy);
    if (r < 0) return r;
    *copy = *d_->quant_tables[n];
    c->quant = copy;
  }
  return 0;
}

// The MCU layout and tables come before the stages that start on them. consume_data_ is set last,
// so a failure leaves Consume reading markers.
int JpegInputController::StartInputPass() {
  int r = PerScanSetup();
  if (r < 0) return r;
  r = LatchQuantTables();
  if (r < 0) return r;
  r = d_->entropy->StartPass();
  if (r < 0) return r;
  d_->coef->StartInputPass();
  consume_data_ = true;
  return 0;
}

void JpegInputController::FinishInputPass() { consume_data_ = false; }
