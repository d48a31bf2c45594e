// The operations of the JPEG decoder: states, calling order and the default
// parameters set when a header has been read.
#include "player/media/jpeg_decompress.h"

#include <cstring>

#include "player/media/jpeg_internal.h"

// Drives one JPEG decompression record as a state machine: the calls check global_state, work
// through the record's memory, marker, input and master objects, and move the state on. A plain
// image goes through JpegCreateDecompress, JpegReadHeader, JpegStartDecompress, JpegReadScanlines
// up to the last row, then JpegFinishDecompress. With buffered_image set, JpegStartOutput and
// JpegFinishOutput enclose the row reading of each pass. Failures come back as negative codes, and
// a suspended call is made again to go on. Where the data ended early, flat rows and columns are
// copied instead of converted.
void JpegSetOutputDimensions(JpegDecompress* d);

namespace {

// Keeps the latest message only: the code and all four parameters are overwritten. A null record
// or a record without an error manager drops the message.
void StoreMessage(JpegDecompress* d, int code, int p0, int p1, int p2, int p3) {
  JpegErrorManager* err = d ? d->error : nullptr;
  if (!err) return;
  err->msg_code = code;
  err->msg_params.i[0] = p0;
  err->msg_params.i[1] = p1;
  err->msg_params.i[2] = p2;
  err->msg_params.i[3] = p3;
}

int BadState(JpegDecompress* d) { return JpegFail(d, kJpegErrBadState, d->global_state); }

// The state range alone is not enough: JpegDestroyDecompress nulls these three objects, and the
// header code calls through inputctl without a test of its own.
bool Created(const JpegDecompress* d) {
  return d->global_state >= kJpegStateStart && d->global_state <= kJpegStateStopping &&
         d->memory && d->marker && d->inputctl;
}

// Header defaults: the colour space by component count and markers seen.
void DefaultParameters(JpegDecompress* d) {
  switch (d->num_components) {
    case 1:
      d->jpeg_color_space = kJpegColorGray;
      d->out_color_space = kJpegColorGray;
      break;
    case 3:
      // The JFIF marker wins over the APP14 transform, and the component ids count only when
      // neither marker was seen. Ids 1, 2, 3 give YCbCr and 82, 71, 66 give RGB; others are traced
      // and taken as YCbCr.
      if (d->saw_jfif_marker) {
        d->jpeg_color_space = kJpegColorYCbCr;
      } else if (d->saw_app14_marker) {
        switch (d->app14_transform) {
          case 0:
            d->jpeg_color_space = kJpegColorRgb;
            break;
          case 1:
            d->jpeg_color_space = kJpegColorYCbCr;
            break;
          default:
            JpegWarn(d, kJpegWarnAdobeTransform, d->app14_transform);
            d->jpeg_color_space = kJpegColorYCbCr;
            break;
        }
      } else {
        int id0 = d->components[0].id, id1 = d->components[1].id, id2 = d->components[2].id;
        if (id0 == 1 && id1 == 2 && id2 == 3) {
          d->jpeg_color_space = kJpegColorYCbCr;
        } else if (id0 == 82 && id1 == 71 && id2 == 66) {
          d->jpeg_color_space = kJpegColorRgb;
        } else {
          JpegTrace(d, 1, kJpegTraceUnknownIds, id0, id1, id2);
          d->jpeg_color_space = kJpegColorYCbCr;
        }
      }
      d->out_color_space = kJpegColorRgb;
      break;
    case 4:
      // Four components are YCCK only with an APP14 marker whose transform is not 0. A transform
      // of 1, say, warns and is still read as YCCK; 0 or no marker gives CMYK.
      if (d->saw_app14_marker && d->app14_transform != 0) {
        if (d->app14_transform != 2) JpegWarn(d, kJpegWarnAdobeTransform, d->app14_transform);
        d->jpeg_color_space = kJpegColorYcck;
      } else {
        d->jpeg_color_space = kJpegColorCmyk;
      }
      d->out_color_space = kJpegColorCmyk;
      break;
    default:
      d->jpeg_color_space = kJpegColorUnknown;
      d->out_color_space = kJpegColorUnknown;
      break;
  }
  // These are written each time a header completes, so a caller's own settings have to come after
  // JpegReadHeader and before JpegStartDecompress, or they are lost.
  d->scale_num = 1;
  d->scale_denom = 1;
  d->buffered_image = 0;
  d->raw_data_out = 0;
  d->dct_method = 0;
  d->do_fancy_upsampling = 1;
  d->do_block_smoothing = 1;
  d->quantize_colors = 0;
  d->dither_mode = 2;
  d->two_pass_quantize = 0;
  d->desired_number_of_colors = 256;
  d->colormap = nullptr;
  d->enable_1pass_quant = 0;
  d->enable_external_quant = 0;
  d->enable_2pass_quant = 0;
}

// The image pool is gone: no stage may be reached any more.
void ForgetImage(JpegDecompress* d) {
  d->master = nullptr;
  d->main = nullptr;
  d->coef = nullptr;
  d->post = nullptr;
  d->entropy = nullptr;
  d->idct = nullptr;
  d->upsample = nullptr;
  d->cconvert = nullptr;
  d->cquantize = nullptr;
  d->components = nullptr;
  d->coef_bits = nullptr;
  d->comps_in_scan = 0;
  // The loop variable is a reference to the pointer, so the array slots themselves are cleared and
  // not copies of them.
  for (JpegComponent*& c : d->scan_components) c = nullptr;
}

int ConsumeHeader(JpegDecompress* d) {
  if (!d->source) return BadState(d);  // no source installed
  // Runs once per image. A call that resumes after a suspension finds the in-header state and
  // skips it; resetting or initialising the source again would lose the place in the header.
  if (d->global_state == kJpegStateStart) {
    d->inputctl->Reset();
    if (d->source && d->source->init) d->source->init(d);
    d->global_state = kJpegStateInHeader;
  }
  int r = d->inputctl->Consume();
  // Only a start of scan moves the state to ready. After an end of image the state stays
  // in-header, and JpegReadHeader decides what that means.
  if (r == kJpegReachedSos) {
    DefaultParameters(d);
    d->global_state = kJpegStateReady;
  }
  return r;
}

void ProgressStep(JpegDecompress* d, int r) {
  JpegProgress* p = d->progress;
  if (!p || (r != kJpegReachedSos && r != kJpegRowCompleted)) return;
  // The number of scans is not known ahead, so the limit grows by one scan's iMCU rows whenever
  // the counter catches up. With a limit of 30 and 10 iMCU rows, the 30th step raises the limit to
  // 40.
  if (++p->pass_counter >= p->pass_limit) p->pass_limit += static_cast<long>(d->total_imcu_rows);
}

int OutputPassSetup(JpegDecompress* d) {
  if (d->global_state != kJpegStatePreparing) {
    // On a failure the function returns before it touches the state, so the scanning state that
    // JpegReadScanlines demands is not entered.
    int r = d->master->PrepareOutputPass();
    if (r < 0) return r;
    d->output_scanline = 0;
    d->global_state = kJpegStatePreparing;
  }
  d->global_state = d->raw_data_out ? kJpegStateRawOk : kJpegStateScanning;
  return 1;
}

}  // namespace

// Records the message and returns the negated code for the caller to pass up. It neither calls
// emit_message nor changes the state.
int JpegFail(JpegDecompress* d, int code, int p0, int p1, int p2, int p3) {
  StoreMessage(d, code, p0, p1, p2, p3);
  return -code;
}

void JpegWarn(JpegDecompress* d, int code, int p0, int p1, int p2, int p3) {
  StoreMessage(d, code, p0, p1, p2, p3);
  if (d->error && d->error->emit_message) d->error->emit_message(d, -1);
}

void JpegTrace(JpegDecompress* d, int level, int code, int p0, int p1, int p2, int p3) {
  // Leaves before storing when nobody listens, so a trace does not overwrite the last message.
  // JpegWarn differs: it stores its message even without an emit_message.
  if (!d->error || !d->error->emit_message) return;
  StoreMessage(d, code, p0, p1, p2, p3);
  d->error->emit_message(d, level);
}

int JpegCreateDecompress(JpegDecompress* d) {
  if (!d) return -kJpegErrOutOfMemory;
  JpegErrorManager* err = d->error;
  Allocator* allocator = d->allocator;
  // Clears the whole record except the two pointers saved above. The caller sets error and
  // allocator before this call, but source and progress after it, since they are wiped here.
  memset(static_cast<void*>(d), 0, sizeof(*d));
  d->error = err;
  d->allocator = allocator;
  d->is_decompressor = 1;
  int r = JpegMemoryManager::Create(d);
  if (r < 0) return r;
  d->progress = nullptr;
  d->source = nullptr;
  for (int i = 0; i < kJpegNumTables; ++i) {
    d->quant_tables[i] = nullptr;
    d->dc_huff_tables[i] = nullptr;
    d->ac_huff_tables[i] = nullptr;
  }
  // The memory manager must exist before these two, because its SelfDestruct is what undoes a
  // half-made record when either of them fails.
  if ((r = JpegMarkerReader::Create(d)) < 0 || (r = JpegInputController::Create(d)) < 0) {
    d->memory->SelfDestruct();
    return r;
  }
  d->global_state = kJpegStateStart;
  return 0;
}

int JpegReadHeader(JpegDecompress* d, int require_image) {
  if (d->global_state != kJpegStateStart && d->global_state != kJpegStateInHeader) {
    return BadState(d);
  }
  if (!Created(d)) return BadState(d);
  int r = ConsumeHeader(d);
  if (r == kJpegReachedEoi) {
    // This failure does not abort the record: the state stays in-header. The tables-only path
    // below returns to the start state instead, ready for the next stream.
    if (require_image) return JpegFail(d, kJpegErrNoImage);
    // Tables only: keep them for the image that a later read finds.
    JpegAbortDecompress(d);
    return kJpegHeaderTablesOnly;
  }
  if (r == kJpegReachedSos) return kJpegHeaderOk;
  return r;  // suspended or failed
}

// Returns 1 when rows can be read, or when buffered-image mode is ready for JpegStartOutput, 0
// when the input suspended, and a negative code on failure.
int JpegStartDecompress(JpegDecompress* d) {
  if (d->global_state == kJpegStateReady) {
    int r = JpegMasterControl::Select(d);
    if (r < 0) return r;
    d->output_scan_number = 0;
    if (d->buffered_image) {
      d->global_state = kJpegStateBufferedImage;
      return 1;
    }
    // Set before any input is consumed, so a repeated call after a suspension goes straight to the
    // loop below and does not select the stages a second time.
    d->global_state = kJpegStateLoading;
  }
  if (d->global_state == kJpegStateLoading) {
    // A single scan skips this loop; its input is consumed while the rows are produced.
    if (d->inputctl->has_multiple_scans) {
      // Absorb the whole input before the first output row.
      for (;;) {
        if (d->progress && d->progress->progress) d->progress->progress(d);
        int r = d->inputctl->Consume();
        if (r < 0) return r;
        if (r == kJpegSuspended) return 0;
        if (r == kJpegReachedEoi) break;
        ProgressStep(d, r);
      }
    }
    d->output_scan_number = d->input_scan_number;
  } else if (d->global_state != kJpegStatePreparing) {
    return BadState(d);
  }
  return OutputPassSetup(d);
}

namespace {

// The first output row past which every row is flat (see JpegMasterControl),
// or none.
uint64_t FlatScanline(const JpegDecompress* d) {
  const JpegMasterControl* m = d->master;
  if (m->flat_from_imcu == JpegMasterControl::kNoFlatRows || d->min_dct_size <= 0 || d->max_v_samp <= 0) {
    return UINT64_MAX;
  }
  // Computed in 64 bits so that large values cannot wrap. With max_v_samp 2 and min_dct_size 8 an
  // iMCU row has 16 rows; flat_from_imcu 4 then gives (4 + 1) * 16 = 80 as the first flat row.
  const uint64_t rows_per_imcu = static_cast<uint64_t>(d->max_v_samp) * static_cast<uint64_t>(d->min_dct_size);
  return (uint64_t{m->flat_from_imcu} + 1) * rows_per_imcu;
}

// The rows before the flat ones were converted up to JpegConvertedColumns;
// the last column converted, which is flat, is copied into the rest.
void FillFlatColumns(const JpegDecompress* d, JpegSampleRow* rows, uint32_t count) {
  const size_t pixel = static_cast<size_t>(d->output_components);
  const size_t width = size_t{d->output_width} * pixel;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t columns = JpegConvertedColumns(d, uint64_t{d->output_scanline} + i);
    // A full-width row needs no fill, and zero columns leave no pixel to copy from; the
    // subtraction of 1 below would wrap.
    if (columns >= d->output_width || columns == 0) continue;
    uint8_t* from = rows[i] + (size_t{columns} - 1) * pixel;
    const size_t total = width - (size_t{columns} - 1) * pixel;
    // The run doubles with each copy.
    for (size_t have = pixel; have < total;) {
      // A copy is never longer than what is already filled, so source and target do not overlap.
      // For width 100, 3 bytes a pixel and 33 columns, the source is pixel 32 and total is 204:
      // have runs 3, 6, 12 and on to 192, then 204.
      const size_t n = have < total - have ? have : total - have;
      memcpy(from + have, from, n);
      have += n;
    }
  }
}

// Keeps the first flat row the pipeline gave, if every pixel of it is the
// same: a check that the row is what the flat blocks make.
void KeepFlatRow(JpegDecompress* d, JpegSampleRow* rows, uint32_t count) {
  JpegMasterControl* m = d->master;
  if (count == 0 || m->flat_row_kept) return;
  const uint64_t flat = FlatScanline(d);
  const uint64_t last = uint64_t{d->output_scanline} + count - 1;
  // Only the last row of the batch is tested and kept, so a batch that straddles the flat line
  // still serves.
  if (last < flat) return;
  m->flat_row_kept = true;  // one try: a row that is not uniform ends it
  const size_t pixel = static_cast<size_t>(d->output_components);
  const size_t size = size_t{d->output_width} * pixel;
  const JpegSampleRow row = rows[count - 1];
  for (size_t i = pixel; i < size; ++i) {
    // Comparing each byte with the one a whole pixel earlier proves by induction that all pixels
    // equal the first, whatever the number of components.
    if (row[i] != row[i - pixel]) return;
  }
  // Without room for the copy, the pipeline goes on making every row.
  void* copy = nullptr;
  // The copy lives in the image pool, so JpegAbortDecompress frees it together with the image.
  if (d->memory->AllocLarge(kJpegPoolImage, size, &copy) < 0) return;
  memcpy(copy, row, size);
  m->flat_row = static_cast<JpegSampleRow>(copy);
}

// Copies the kept flat row into the rows asked for; false when there is none.
bool FillFlatRows(JpegDecompress* d, JpegSampleRow* rows, uint32_t max_rows, uint32_t* count) {
  JpegMasterControl* m = d->master;
  // Rows up to and including the first flat one still go through the pipeline. Without flat rows
  // FlatScanline is the largest 64-bit value, so the test fails as well.
  if (!m->flat_row || uint64_t{d->output_scanline} <= FlatScanline(d)) return false;
  const size_t size = size_t{d->output_width} * static_cast<size_t>(d->output_components);
  // Cannot wrap, because JpegReadScanlines has already turned away a scanline at or past the
  // height. At row 90 of 100 with max_rows 16, n is 10.
  uint32_t n = d->output_height - d->output_scanline;
  if (n > max_rows) n = max_rows;
  for (uint32_t i = 0; i < n; ++i) memcpy(rows[i], m->flat_row, size);
  d->output_scanline += n;
  *count = n;
  // The pipeline is left where it stopped: the input pass of a single scan
  // ends here, as the last row of the image would have ended it.
  if (d->output_scanline == d->output_height && !d->coef->has_whole_image) d->inputctl->FinishInputPass();
  return true;
}

}  // namespace

// Tells how many leading columns of a row are really converted; the full width means there is no
// shortcut. With flat_from_imcu 4 and 16 rows per iMCU row, rows 0 to 63 get the full width, 64 to
// 79 the shorter count, and rows from 80 on the full width again, since they are handled as whole
// flat rows.
uint32_t JpegConvertedColumns(const JpegDecompress* d, uint64_t row) {
  const JpegMasterControl* m = d->master;
  const uint64_t flat = FlatScanline(d);
  if (flat == UINT64_MAX || m->flat_from_mcu_col == JpegMasterControl::kNoFlatRows || row >= flat ||
      d->max_h_samp <= 0) {
    return d->output_width;
  }
  // The iMCU row where the data ended: its first output row takes the
  // smoothing of the row above, unless it is the image's first.
  const uint64_t rows_per_imcu = static_cast<uint64_t>(d->max_v_samp) * static_cast<uint64_t>(d->min_dct_size);
  const uint64_t ended = m->flat_from_imcu - 1u;
  if (ended > 0 && row < (ended + 1) * rows_per_imcu) return d->output_width;
  // One MCU past the first flat one: the smoothing reaches into neighbours.
  const uint64_t mcu_width = static_cast<uint64_t>(d->max_h_samp) * static_cast<uint64_t>(d->min_dct_size);
  // The extra column is the flat one that FillFlatColumns repeats. With flat_from_mcu_col 1 and
  // MCUs 16 wide, columns is (1 + 1) * 16 + 1 = 33, so columns 0 to 32 are converted.
  const uint64_t columns = (uint64_t{m->flat_from_mcu_col} + 1) * mcu_width + 1;
  return columns < d->output_width ? static_cast<uint32_t>(columns) : d->output_width;
}

int JpegReadScanlines(uint32_t* rows_read, JpegDecompress* d, JpegSampleRow* rows,
                      uint32_t max_rows) {
  if (d->global_state != kJpegStateScanning) return BadState(d);
  // Reading past the last row is a warning with zero rows, not a failure, so a caller's loop must
  // stop on output_scanline or the row count.
  if (d->output_scanline >= d->output_height) {
    JpegWarn(d, kJpegWarnTooMuchData);
    if (rows_read) *rows_read = 0;
    return 0;
  }
  if (d->progress) {
    d->progress->pass_counter = static_cast<long>(d->output_scanline);
    d->progress->pass_limit = static_cast<long>(d->output_height);
    if (d->progress->progress) d->progress->progress(d);
  }
  uint32_t count = 0;
  if (FillFlatRows(d, rows, max_rows, &count)) {
    if (rows_read) *rows_read = count;
    return 0;
  }
  int r = d->main->ProcessData(rows, &count, max_rows);
  // On this path rows_read is left unwritten; the caller must look at the result before the count.
  if (r < 0) return r;
  // Both helpers take output_scanline as the number of rows[0], so they must run before it is
  // advanced.
  FillFlatColumns(d, rows, count);
  KeepFlatRow(d, rows, count);
  d->output_scanline += count;
  if (rows_read) *rows_read = count;
  return 0;
}

// Gives a row only once a uniform flat row has been kept; until then, and outside scanning, it is
// UINT32_MAX. The row given may already lie behind output_scanline.
uint32_t JpegFlatRowsFrom(const JpegDecompress* d) {
  if (d->global_state != kJpegStateScanning || !d->master->flat_row) return UINT32_MAX;
  const uint64_t flat = FlatScanline(d);
  return flat < d->output_height ? static_cast<uint32_t>(flat) : UINT32_MAX;
}

uint32_t JpegFlatColumnsFrom(const JpegDecompress* d, uint32_t first, uint32_t count) {
  uint32_t from = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t columns = JpegConvertedColumns(d, uint64_t{first} + i);
    if (columns >= d->output_width || columns == 0) return d->output_width;
    // The last converted column is already flat, hence the minus 1, and the largest value holds
    // for all the rows together. Rows with 33 and 33 converted columns give 32; a single
    // full-width row gives output_width.
    if (columns - 1 > from) from = columns - 1;
  }
  return count > 0 ? from : d->output_width;
}

bool JpegSkipFlatRows(JpegDecompress* d) {
  if (JpegFlatRowsFrom(d) > d->output_scanline) return false;
  // Counts the remaining rows as delivered without writing them, so that JpegFinishDecompress does
  // not refuse the image for missing rows.
  d->output_scanline = d->output_height;
  if (!d->coef->has_whole_image) d->inputctl->FinishInputPass();
  return true;
}

// Returns 1 when done and 0 when suspended. The stopping state lets a repeated call skip the
// output part and go on reading to the end of the image.
int JpegFinishDecompress(JpegDecompress* d) {
  if ((d->global_state == kJpegStateScanning || d->global_state == kJpegStateRawOk) &&
      !d->buffered_image) {
    if (d->output_scanline < d->output_height) return JpegFail(d, kJpegErrTooLittleData);
    d->master->FinishOutputPass();
    d->global_state = kJpegStateStopping;
  } else if (d->global_state == kJpegStateBufferedImage) {
    d->global_state = kJpegStateStopping;
  } else if (d->global_state != kJpegStateStopping) {
    return BadState(d);
  }
  while (!d->inputctl->eoi_reached) {
    int r = d->inputctl->Consume();
    if (r < 0) return r;
    if (r == kJpegSuspended) return 0;
  }
  // The source is closed while the image's objects still exist; the abort then frees them and puts
  // the record back at its start state.
  if (d->source && d->source->term) d->source->term(d);
  JpegAbortDecompress(d);
  return 1;
}

int JpegConsumeInput(JpegDecompress* d) {
  switch (d->global_state) {
    case kJpegStateStart:
    case kJpegStateInHeader:
      if (!Created(d)) return BadState(d);
      return ConsumeHeader(d);
    case kJpegStateReady:
      // Nothing is read here: the input waits at the first scan until JpegStartDecompress has
      // selected the stages.
      return kJpegReachedSos;
    case kJpegStateLoading:
    case kJpegStatePreparing:
    case kJpegStateScanning:
    case kJpegStateRawOk:
    case kJpegStateBufferedImage:
    case kJpegStateBufferedFinish:
    case kJpegStateStopping:
      return d->inputctl->Consume();
    default:
      return BadState(d);
  }
}

int JpegInputComplete(JpegDecompress* d) {
  if (d->global_state < kJpegStateStart || d->global_state > kJpegStateStopping) {
    return BadState(d);
  }
  return d->inputctl->eoi_reached ? 1 : 0;
}

int JpegStartOutput(JpegDecompress* d, int scan_number) {
  if (d->global_state != kJpegStateBufferedImage && d->global_state != kJpegStatePreparing) {
    return BadState(d);
  }
  if (scan_number <= 0) scan_number = 1;
  if (d->global_state == kJpegStateBufferedImage && !d->inputctl->eoi_reached) {
    const uint64_t pixels = uint64_t{d->output_width} * d->output_height;
    JpegMasterControl* master = d->master;
    // Passes begun before the input is complete share one pixel budget across the image, so a file
    // of many scans cannot cause a full conversion for each. Once the budget would be exceeded,
    // the rest of the input is read first.
    if (master->early_pass_pixels + pixels > kJpegEarlyPassPixels) {
      // Too much converted already: this pass shows the whole image.
      while (!d->inputctl->eoi_reached) {
        int r = d->inputctl->Consume();
        if (r < 0) {
          // The failure is held back so that what was read can still be shown; JpegFinishOutput
          // returns it after the pass.
          master->input_failure = r;
          break;
        }
        if (r == kJpegSuspended) return 0;
      }
      scan_number = d->input_scan_number;
    } else {
      master->early_pass_pixels += pixels;
    }
  }
  // Clamped only once the input has ended, since until then a later scan may still arrive. Asking
  // for scan 10 when the input stopped at 6 shows 6.
  if (d->inputctl->eoi_reached && scan_number > d->input_scan_number) {
    scan_number = d->input_scan_number;
  }
  d->output_scan_number = scan_number;
  return OutputPassSetup(d);
}

int JpegFinishOutput(JpegDecompress* d) {
  if ((d->global_state == kJpegStateScanning || d->global_state == kJpegStateRawOk) &&
      d->buffered_image) {
    d->master->FinishOutputPass();
    d->global_state = kJpegStateBufferedFinish;
  } else if (d->global_state != kJpegStateBufferedFinish) {
    return BadState(d);
  }
  if (d->master->input_failure < 0) return d->master->input_failure;
  // Input must move beyond the scan just shown: after output of scan 3 it reads until scan 4 has
  // begun or the image ends. A suspension keeps the finishing state, so the call can be repeated.
  while (d->input_scan_number <= d->output_scan_number && !d->inputctl->eoi_reached) {
    int r = d->inputctl->Consume();
    if (r < 0) return r;
    if (r == kJpegSuspended) return 0;
  }
  d->global_state = kJpegStateBufferedImage;
  return 1;
}

// Drops the image but leaves the quantisation and Huffman table pointers alone, which is how a
// tables-only stream serves later images. JpegDestroyDecompress clears those too.
int JpegAbortDecompress(JpegDecompress* d) {
  if (!d->memory) return 0;
  d->memory->FreePool(kJpegPoolImage);
  ForgetImage(d);
  d->global_state = kJpegStateStart;
  return 0;
}

int JpegDestroyDecompress(JpegDecompress* d) {
  if (d->memory) {
    d->memory->SelfDestruct();
  } else {
    JpegRawFreeAll(d);
  }
  d->memory = nullptr;
  d->marker = nullptr;
  d->inputctl = nullptr;
  for (int i = 0; i < kJpegNumTables; ++i) {
    d->quant_tables[i] = nullptr;
    d->dc_huff_tables[i] = nullptr;
    d->ac_huff_tables[i] = nullptr;
  }
  ForgetImage(d);
  d->global_state = kJpegStateDestroyed;
  return 0;
}

int JpegCalcOutputDimensions(JpegDecompress* d) {
  // Valid only between a complete header and JpegStartDecompress.
  if (d->global_state != kJpegStateReady) return BadState(d);
  JpegSetOutputDimensions(d);
  return 0;
}

void JpegNewColormap(JpegDecompress* d) {
  // Colour quantisation is not built in; only the refusal is recorded.
  if (d->global_state != kJpegStateBufferedImage) {
    StoreMessage(d, kJpegErrBadState, d->global_state, 0, 0, 0);
  } else {
    StoreMessage(d, kJpegErrNotCompiled, 0, 0, 0, 0);
  }
}

void JpegSkipThroughFill(JpegDecompress* d, long count) {
  if (count <= 0) return;
  JpegSource* s = d->source;
  // Relies on fill supplying new bytes each time, since nothing else ends the loop. To skip 250
  // with 100 available, 150 remain after the first round; if fill then gives 512, next_byte moves
  // on by 150 and 362 stay available.
  while (count > static_cast<long>(s->bytes_available)) {
    count -= static_cast<long>(s->bytes_available);
    s->fill(d);
  }
  s->next_byte += count;
  s->bytes_available -= static_cast<size_t>(count);
}
