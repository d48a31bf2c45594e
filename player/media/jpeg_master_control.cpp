// Master control: checks the requested output, creates the decoding stages
// when decompression starts, and prepares each output pass.
#include "player/media/jpeg_internal.h"

#include "jpeg_tables.h"

void JpegSetOutputDimensions(JpegDecompress* d) {
  // The output has the size of the image; no scaling is applied.
  d->output_width = d->image_width;
  d->output_height = d->image_height;
  switch (d->out_color_space) {
    case kJpegColorGray:
      d->out_color_components = 1;
      break;
    case kJpegColorRgb:
    case kJpegColorYCbCr:
      d->out_color_components = 3;
      break;
    case kJpegColorCmyk:
    case kJpegColorYcck:
      d->out_color_components = 4;
      break;
    default:
      // For other colour spaces the components are passed through, so their number comes from the
      // frame header.
      d->out_color_components = d->num_components;
      break;
  }
  // Quantised output would be a single colour index per pixel.
  d->output_components = d->quantize_colors ? 1 : d->out_color_components;
  d->rec_outbuf_height = 1;
}

int JpegMasterControl::Select(JpegDecompress* d) {
  if (d->global_state != kJpegStateReady) return JpegFail(d, kJpegErrBadState, d->global_state);
  JpegSetOutputDimensions(d);
  // The pointer is set into the table at its centre offset, so that samples slightly below zero
  // still index valid entries.
  d->sample_range_limit = kJpegRangeLimit + kJpegRangeLimitCenter;

  void* p = nullptr;
  int r = d->memory->AllocSmall(kJpegPoolImage, sizeof(JpegMasterControl), &p);
  if (r < 0) return r;
  JpegMasterControl* master = new (p) JpegMasterControl(d);
  d->master = master;

  // Colour quantisation is not built in.
  if (d->quantize_colors) {
    return JpegFail(d, d->raw_data_out ? kJpegErrNotBuilt44 : kJpegErrNotBuilt);
  }
  d->enable_1pass_quant = 0;
  d->enable_external_quant = 0;
  d->enable_2pass_quant = 0;

  // Raw output hands over the component data directly, so the conversion, upsampling,
  // postprocessing and main buffer stages are left out. PrepareOutputPass makes the same test
  // before using them.
  if (!d->raw_data_out) {
    if ((r = JpegColorConverter::Create(d)) < 0) return r;
    if ((r = JpegUpsampler::Create(d)) < 0) return r;
    if ((r = JpegPostProcessor::Create(d)) < 0) return r;
  }
  if ((r = JpegInverseDct::Create(d)) < 0) return r;
  if (d->arith_code) return JpegFail(d, kJpegErrArithNotBuilt);
  if ((r = JpegEntropyDecoder::Create(d)) < 0) return r;
  // Coefficients must be kept for the whole image when several scans add to them or when the
  // caller may output it repeatedly.
  bool full = d->inputctl->has_multiple_scans || d->buffered_image;
  if ((r = JpegCoefController::Create(d, full)) < 0) return r;
  if (!d->raw_data_out) {
    if ((r = JpegMainController::Create(d)) < 0) return r;
  }
  // The stages only register whole-image arrays while being created. Memory is given here, after
  // the last of them and before input starts.
  if ((r = d->memory->RealizeVirtualArrays()) < 0) return r;
  if ((r = d->inputctl->StartInputPass()) < 0) return r;

  if (d->progress && !d->buffered_image && d->inputctl->has_multiple_scans) {
    // The number of scans isn't known yet, so it is estimated: a progressive image of three
    // components counts as 11, and 20 iMCU rows then give a limit of 220.
    long scans = d->progressive_mode ? 2 + 3L * d->num_components : d->num_components;
    d->progress->pass_counter = 0;
    d->progress->pass_limit = static_cast<long>(d->total_imcu_rows) * scans;
    d->progress->completed_passes = 0;
    d->progress->total_passes = 2;
    ++master->pass_number;  // absorbing the input counts as a pass
  }
  return 0;
}

int JpegMasterControl::PrepareOutputPass() {
  JpegDecompress* d = d_;
  if (is_dummy_pass) return JpegFail(d, kJpegErrNotBuilt);
  int r = d->idct->StartPass();
  if (r < 0) return r;
  d->coef->StartOutputPass();
  if (!d->raw_data_out) {
    d->cconvert->StartPass();
    d->upsample->StartPass();
    if ((r = d->post->StartPass(kJpegBufferPassThru)) < 0) return r;
    if ((r = d->main->StartPass(kJpegBufferPassThru)) < 0) return r;
  }
  if (d->progress) {
    // After a multi-scan input pass pass_number is 1, so this reports one of two passes done.
    d->progress->completed_passes = pass_number;
    d->progress->total_passes = pass_number + 1;
    // More input means at least one further output pass is to be expected.
    if (d->buffered_image && !d->inputctl->eoi_reached) ++d->progress->total_passes;
  }
  return 0;
}

void JpegMasterControl::FinishOutputPass() { ++pass_number; }
