// Colour conversion of full-resolution rows into grey, RGB or CMYK output:
// the JFIF YCbCr conversion in 16-bit fixed point through per-record tables,
// YCCK to CMYK, and plain interleaving.
#include <cstring>

#include "player/media/jpeg_internal.h"

#include "jpeg_tables.h"

namespace {

// Each output byte is looked up in range with an unclamped sum. The sum can be below 0 or above
// 255, so range must point inside a table that has entries on both sides of 0..255.
void YccToRgb(const JpegColorConverter* cc, const JpegSampleArray* in, uint32_t in_row,
              JpegSampleRow* out, uint32_t rows, uint32_t width) {
  const uint8_t* range = cc->range_limit;
  const int32_t* cr_r = cc->cr_r;
  const int32_t* cb_b = cc->cb_b;
  const int32_t* cr_g = cc->cr_g;
  const int32_t* cb_g = cc->cb_g;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* py = in[0][in_row + r];
    const uint8_t* pcb = in[1][in_row + r];
    const uint8_t* pcr = in[2][in_row + r];
    uint8_t* o = out[r];
    for (uint32_t x = 0; x < width; ++x) {
      int y = py[x], cb = pcb[x], cr = pcr[x];
      o[0] = range[y + cr_r[cr]];
      // The green terms are still scaled up. They are added first and shifted once, so the pair is
      // rounded once; the half that rounds them is already in cb_g.
      o[1] = range[y + ((cb_g[cb] + cr_g[cr]) >> kJpegColorBits)];
      o[2] = range[y + cb_b[cb]];
      o += 3;
    }
  }
}

// Computes RGB as YccToRgb does and inverts it, while K passes through unchanged. With neutral
// chroma (cb = cr = 128) the table terms come to 0, so y = 200 gives 55 for C, M and Y.
void YcckToCmyk(const JpegColorConverter* cc, const JpegSampleArray* in, uint32_t in_row,
                JpegSampleRow* out, uint32_t rows, uint32_t width) {
  const uint8_t* range = cc->range_limit;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* py = in[0][in_row + r];
    const uint8_t* pcb = in[1][in_row + r];
    const uint8_t* pcr = in[2][in_row + r];
    const uint8_t* pk = in[3][in_row + r];
    uint8_t* o = out[r];
    for (uint32_t x = 0; x < width; ++x) {
      int y = py[x], cb = pcb[x], cr = pcr[x];
      // The inversion comes before the lookup, so one clamp covers both steps.
      o[0] = range[255 - (y + cc->cr_r[cr])];
      o[1] = range[255 - (y + ((cc->cb_g[cb] + cc->cr_g[cr]) >> kJpegColorBits))];
      o[2] = range[255 - (y + cc->cb_b[cb])];
      o[3] = pk[x];
      o += 4;
    }
  }
}

// Reads component 0 alone, which is the grey value itself or the Y of a YCbCr image.
void GreyCopy(const JpegColorConverter* cc, const JpegSampleArray* in, uint32_t in_row,
              JpegSampleRow* out, uint32_t rows, uint32_t width) {
  (void)cc;
  for (uint32_t r = 0; r < rows; ++r) memcpy(out[r], in[0][in_row + r], width);
}

// Writes one component at a time, stepping n bytes: with n = 3, component 1 fills bytes 1, 4, 7
// and so on. n is the output component count set at the end of Create, and in must hold that many
// components.
void Interleave(const JpegColorConverter* cc, const JpegSampleArray* in, uint32_t in_row,
                JpegSampleRow* out, uint32_t rows, uint32_t width) {
  const int n = cc->num_components;
  for (uint32_t r = 0; r < rows; ++r) {
    for (int ci = 0; ci < n; ++ci) {
      const uint8_t* s = in[ci][in_row + r];
      uint8_t* o = out[r] + ci;
      for (uint32_t x = 0; x < width; ++x) {
        *o = s[x];
        o += n;
      }
    }
  }
}

// One block of 1024 entries is split into four tables of 256. It comes from the image pool, so
// nothing here frees it, not even when Create fails later.
int BuildYccTables(JpegDecompress* d, JpegColorConverter* cc) {
  int32_t* tables = nullptr;
  int r = d->memory->New(kJpegPoolImage, &tables, 4 * 256);
  if (r < 0) return r;
  cc->cr_r = tables;
  cc->cb_b = tables + 256;
  cc->cr_g = tables + 512;
  cc->cb_g = tables + 768;
  // Half of one unit in fixed point, added before the shift so that it rounds to the nearest
  // integer instead of down.
  const int32_t half = 1 << (kJpegColorBits - 1);
  for (int i = 0; i < 256; ++i) {
    // Chroma is stored with 128 as its zero. With a red factor of 1.402, Cr 228 gives x = 100 and
    // an entry of 140.
    int32_t x = i - 128;
    cc->cr_r[i] = (kJpegColor_Cr_R * x + half) >> kJpegColorBits;
    cc->cb_b[i] = (kJpegColor_Cb_B * x + half) >> kJpegColorBits;
    cc->cr_g[i] = -kJpegColor_Cr_G * x;
    // Only this green table carries the half. Adding it to cr_g as well would round the sum twice
    // and push green up.
    cc->cb_g[i] = -kJpegColor_Cb_G * x + half;
  }
  return 0;
}

}  // namespace

// Checks the component count against the file's colour space, then picks the convert routine for
// the output space. output_width and sample_range_limit are copied here, so both must be set
// before the call.
int JpegColorConverter::Create(JpegDecompress* d) {
  void* p = nullptr;
  int r = d->memory->AllocSmall(kJpegPoolImage, sizeof(JpegColorConverter), &p);
  if (r < 0) return r;
  JpegColorConverter* cc = new (p) JpegColorConverter();
  // Stored before the checks below, so after a failed Create d->cconvert still points at a
  // converter that may have no routine.
  d->cconvert = cc;
  cc->width = d->output_width;
  cc->range_limit = d->sample_range_limit;

  int needed_components;
  switch (d->jpeg_color_space) {
    case kJpegColorGray:
      needed_components = 1;
      break;
    case kJpegColorRgb:
    case kJpegColorYCbCr:
      needed_components = 3;
      break;
    case kJpegColorCmyk:
    case kJpegColorYcck:
      needed_components = 4;
      break;
    default:
      // Zero marks a colour space with no fixed count; the check below then asks for at least one
      // component.
      needed_components = 0;
      break;
  }
  if (needed_components ? d->num_components != needed_components : d->num_components < 1) {
    return JpegFail(d, kJpegErrBadInColorSpace);
  }

  switch (d->out_color_space) {
    case kJpegColorRgb:
      d->out_color_components = 3;
      if (d->jpeg_color_space == kJpegColorYCbCr) {
        cc->convert = YccToRgb;
        if ((r = BuildYccTables(d, cc)) < 0) return r;
      } else if (d->jpeg_color_space == kJpegColorRgb) {
        cc->convert = Interleave;
      } else {
        return JpegFail(d, kJpegErrConversionNotBuilt);
      }
      break;
    case kJpegColorCmyk:
      d->out_color_components = 4;
      if (d->jpeg_color_space == kJpegColorYcck) {
        cc->convert = YcckToCmyk;
        if ((r = BuildYccTables(d, cc)) < 0) return r;
      } else if (d->jpeg_color_space == kJpegColorCmyk) {
        cc->convert = Interleave;
      } else {
        return JpegFail(d, kJpegErrConversionNotBuilt);
      }
      break;
    // Grey output also accepts YCbCr, whose Y plane is already the grey image, so no tables are
    // built.
    case kJpegColorGray:
      d->out_color_components = 1;
      if (d->jpeg_color_space == kJpegColorGray || d->jpeg_color_space == kJpegColorYCbCr) {
        cc->convert = GreyCopy;
        // Chroma is neither transformed nor upsampled.
        for (int ci = 1; ci < d->num_components; ++ci) d->components[ci].needed = 0;
      } else {
        return JpegFail(d, kJpegErrConversionNotBuilt);
      }
      break;
    // Any other output space must equal the file's own, and its components are interleaved without
    // conversion.
    default:
      if (d->out_color_space != d->jpeg_color_space) {
        return JpegFail(d, kJpegErrConversionNotBuilt);
      }
      d->out_color_components = d->num_components;
      cc->convert = Interleave;
      break;
  }
  cc->num_components = d->out_color_components;
  // Quantized output holds one value per pixel, while out_color_components keeps the count the
  // converter writes.
  d->output_components = d->quantize_colors ? 1 : d->out_color_components;
  return 0;
}
