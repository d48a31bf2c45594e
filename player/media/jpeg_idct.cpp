// The accurate integer inverse DCT: the Loeffler-Ligtenberg-Moschytz
// factorisation with 13-bit fixed-point constants, keeping 2 extra bits
// between the column and the row pass.
//
// The arithmetic is 32-bit and wraps, as it does on the device: corrupt
// coefficients times large quantisers overflow, and the final clamp through
// (x + 128) mod 1024 decides what such blocks look like.
#include "player/media/jpeg_internal.h"

#include "jpeg_tables.h"

namespace {

typedef uint32_t Word;  // wraps like the device's 32-bit registers

constexpr int kPass1Bits = 2;
constexpr int kConstBits = kJpegIdctConstBits;
constexpr int kRangeMask = 1023;

inline int32_t Descale(Word x, int n) {
  return static_cast<int32_t>(x + (Word(1) << (n - 1))) >> n;
}

inline uint8_t Clamp(const uint8_t* range_limit, int32_t r) {
  return range_limit[(static_cast<Word>(r) + 128) & kRangeMask];
}

// One 1-D transform of eight inputs; the results keep kConstBits fraction
// bits (scaled by 8 for the even part's shift).
struct Butterfly {
  Word o[8];
  void Run(Word i0, Word i1, Word i2, Word i3, Word i4, Word i5, Word i6, Word i7) {
    // Even part.
    Word z1 = (i2 + i6) * Word(kJpegFix_0_541196100);
    Word tmp2 = z1 - i6 * Word(kJpegFix_1_847759065);
    Word tmp3 = z1 + i2 * Word(kJpegFix_0_765366865);
    Word tmp0 = (i0 + i4) << kConstBits;
    Word tmp1 = (i0 - i4) << kConstBits;
    Word tmp10 = tmp0 + tmp3;
    Word tmp13 = tmp0 - tmp3;
    Word tmp11 = tmp1 + tmp2;
    Word tmp12 = tmp1 - tmp2;
    // Odd part.
    Word t0 = i7, t1 = i5, t2 = i3, t3 = i1;
    Word a1 = t0 + t3, a2 = t1 + t2, a3 = t0 + t2, a4 = t1 + t3;
    Word a5 = (a3 + a4) * Word(kJpegFix_1_175875602);
    t0 *= Word(kJpegFix_0_298631336);
    t1 *= Word(kJpegFix_2_053119869);
    t2 *= Word(kJpegFix_3_072711026);
    t3 *= Word(kJpegFix_1_501321110);
    a1 *= Word(0) - Word(kJpegFix_0_899976223);
    a2 *= Word(0) - Word(kJpegFix_2_562915447);
    a3 *= Word(0) - Word(kJpegFix_1_961570560);
    a4 *= Word(0) - Word(kJpegFix_0_390180644);
    a3 += a5;
    a4 += a5;
    t0 += a1 + a3;
    t1 += a2 + a4;
    t2 += a2 + a3;
    t3 += a1 + a4;
    o[0] = tmp10 + t3;
    o[7] = tmp10 - t3;
    o[1] = tmp11 + t2;
    o[6] = tmp11 - t2;
    o[2] = tmp12 + t1;
    o[5] = tmp12 - t1;
    o[3] = tmp13 + t0;
    o[4] = tmp13 - t0;
  }
};

}  // namespace

void JpegIdctIslow(const int32_t* mult, const JpegCoef* in, JpegSampleArray out_rows,
                   uint32_t out_col, const uint8_t* range_limit) {
  int32_t ws[kJpegDctSize2];
  // Columns: dequantise, transform, keep kPass1Bits extra bits.
  for (int c = 0; c < 8; ++c) {
    const JpegCoef* col = in + c;
    const int32_t* m = mult + c;
    if ((col[8] | col[16] | col[24] | col[32] | col[40] | col[48] | col[56]) == 0) {
      int32_t dc = static_cast<int32_t>((Word(col[0]) * Word(m[0])) << kPass1Bits);
      for (int r = 0; r < 8; ++r) ws[r * 8 + c] = dc;
      continue;
    }
    Butterfly b;
    b.Run(Word(col[0]) * Word(m[0]), Word(col[8]) * Word(m[8]), Word(col[16]) * Word(m[16]),
          Word(col[24]) * Word(m[24]), Word(col[32]) * Word(m[32]), Word(col[40]) * Word(m[40]),
          Word(col[48]) * Word(m[48]), Word(col[56]) * Word(m[56]));
    for (int r = 0; r < 8; ++r) ws[r * 8 + c] = Descale(b.o[r], kConstBits - kPass1Bits);
  }
  // Rows: transform, remove the extra bits and the factor 8, level-shift and
  // clamp.
  for (int r = 0; r < 8; ++r) {
    const int32_t* w = ws + r * 8;
    uint8_t* out = out_rows[r] + out_col;
    if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
      uint8_t v = Clamp(range_limit, Descale(Word(w[0]), kPass1Bits + 3));
      for (int i = 0; i < 8; ++i) out[i] = v;
      continue;
    }
    Butterfly b;
    b.Run(Word(w[0]), Word(w[1]), Word(w[2]), Word(w[3]), Word(w[4]), Word(w[5]), Word(w[6]),
          Word(w[7]));
    for (int i = 0; i < 8; ++i) {
      out[i] = Clamp(range_limit, Descale(b.o[i], kConstBits + kPass1Bits + 3));
    }
  }
}

int JpegInverseDct::Create(JpegDecompress* d) {
  void* p = nullptr;
  int r = d->memory->AllocSmall(kJpegPoolImage, sizeof(JpegInverseDct), &p);
  if (r < 0) return r;
  JpegInverseDct* idct = new (p) JpegInverseDct(d);
  for (int ci = 0; ci < d->num_components; ++ci) {
    r = d->memory->New(kJpegPoolImage, &d->components[ci].dct_multipliers, kJpegDctSize2);
    if (r < 0) return r;
  }
  for (int ci = 0; ci < kJpegMaxComponents; ++ci) idct->built_method[ci] = -1;
  d->idct = idct;
  return 0;
}

int JpegInverseDct::StartPass() {
  for (int ci = 0; ci < d_->num_components; ++ci) {
    JpegComponent* c = &d_->components[ci];
    if (c->dct_size != kJpegDctSize) return JpegFail(d_, kJpegErrBadDctSize, c->dct_size);
    if (d_->dct_method != 0) return JpegFail(d_, kJpegErrNotBuilt);
    routine[ci] = JpegIdctIslow;
    if (!c->needed || built_method[ci] == 0 || !c->quant) continue;
    for (int i = 0; i < kJpegDctSize2; ++i) {
      c->dct_multipliers[i] = c->quant->values[kJpegZigzagOrder[i]];
    }
    built_method[ci] = 0;
  }
  return 0;
}
