// The decoder's operations: calling order, states, status and warning codes,
// the header defaults and the frame limits.
#include <gtest/gtest.h>

#include "tests/media/jpeg_samples.h"
#include "tests/media/jpeg_stream_builder.h"
#include "tests/support/build_paths.h"

namespace {

using namespace jpegtest;

// The tests drive a C-style decoder record, held by a Harness with its data source, error record
// and allocator, through a fixed call order: Create, SetData, JpegReadHeader, JpegStartDecompress,
// rows, JpegFinishDecompress. A failing step returns the negated error code and leaves the
// positive code in err.pub.msg_code, so both can be checked. Inputs are sample images, samples
// with a few header bytes overwritten in place, or tiny streams assembled segment by segment.
// Expected pixels come from a plain decode of the same image or from djpeg. RunPasses repeats the
// buffered-image loop for the tests that measure how much work the passes do.
std::vector<uint8_t> Patched(std::vector<uint8_t> b, size_t offset, std::vector<uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) b[offset + i] = bytes[i];
  return b;
}

// Offset of the SOF0/SOF2 segment's precision byte.
size_t SofBody(const std::vector<uint8_t>& b) {
  int at = FindSegment(b, 0xC0);
  if (at < 0) at = FindSegment(b, 0xC2);
  // Skips the two marker bytes and the two-byte segment length, so the length sits at the returned
  // offset minus 2. The stream must contain one of the two frame markers, as a failed search is
  // not reported.
  return static_cast<size_t>(at) + 4;
}

// The two leading bytes are an end-of-image marker with nothing before it. What the decoder makes
// of it depends on the second argument of JpegReadHeader, so the same bytes are read by two
// harnesses, one passing 0 and one passing 1.
TEST(JpegDecompress, LeadingEndOfImageReadsAsTablesOnlyThenTheImage) {
  std::vector<uint8_t> bytes{0xFF, 0xD9};
  const std::vector<uint8_t>& image = SampleBytes(Sample::kBaseline420);
  bytes.insert(bytes.end(), image.begin(), image.end());

  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(bytes);
  // With 0, reaching the end without a frame is a normal result and the record returns to its
  // start state. The source keeps its position, so the next call goes on with the image behind the
  // marker without another SetData.
  EXPECT_EQ(JpegReadHeader(&h.d, 0), kJpegHeaderTablesOnly);
  EXPECT_EQ(h.d.global_state, kJpegStateStart);
  EXPECT_EQ(JpegReadHeader(&h.d, 1), kJpegHeaderOk);
  EXPECT_EQ(h.d.image_width, 157u);
  Decoded got;
  got.status = JpegStartDecompress(&h.d);
  ASSERT_EQ(got.status, 1);
  ASSERT_EQ(ReadAllRows(&h.d, &got.pixels), 0);
  EXPECT_EQ(got.pixels, Decode(image).pixels);

  Harness required;
  ASSERT_EQ(required.Create(), 0);
  required.SetData(bytes);
  // With 1, the same end-of-image is an error. The marker has been consumed by then, which is why
  // the retry after the abort meets the real image and not the same marker again.
  EXPECT_EQ(JpegReadHeader(&required.d, 1), -kJpegErrNoImage);
  EXPECT_EQ(required.err.pub.msg_code, kJpegErrNoImage);
  // After giving the record back to the start the image is found.
  JpegAbortDecompress(&required.d);
  EXPECT_EQ(JpegReadHeader(&required.d, 1), kJpegHeaderOk);
}

// Quantisation and Huffman tables belong to the decoder record and outlive both the tables-only
// read and the change of input. An abbreviated image therefore decodes on the same harness but
// fails on a fresh one.
TEST(JpegDecompress, TablesOnlyStreamServesTheNextImage) {
  // Tables in one stream, an image without tables in the next.
  const std::vector<uint8_t>& image = SampleBytes(Sample::kBaseline420);
  std::vector<uint8_t> tables{0xFF, 0xD8};
  std::vector<uint8_t> abbreviated{0xFF, 0xD8};
  for (const Segment& s : Segments(image)) {
    auto begin = image.begin() + static_cast<long>(s.offset);
    auto end = begin + static_cast<long>(s.length);
    // 0xDB defines quantisation tables and 0xC4 Huffman tables; these go to the first stream and
    // everything else to the second.
    if (s.marker == 0xDB || s.marker == 0xC4) {
      tables.insert(tables.end(), begin, end);
    } else if (s.marker != 0xDA) {
      abbreviated.insert(abbreviated.end(), begin, end);
    } else {
      // The scan header is copied together with all that follows it, since the entropy-coded data
      // and the end marker are not separate segments. This relies on the scan header being the
      // last segment listed: a later one would be copied twice.
      abbreviated.insert(abbreviated.end(), begin, image.end());
    }
  }
  tables.insert(tables.end(), {0xFF, 0xD9});

  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(tables);
  EXPECT_EQ(JpegReadHeader(&h.d, 0), kJpegHeaderTablesOnly);
  h.SetData(abbreviated);
  Decoded got = DecodeWith(&h);
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.pixels, Decode(image).pixels);

  // Without the tables the scan names undefined ones.
  Decoded alone = Decode(abbreviated);
  EXPECT_EQ(alone.status, -kJpegErrNoQuantTable);
}

// A read after the last row is not an error: the call returns 0, reports zero rows and counts one
// warning, and the image can still be finished normally.
TEST(JpegDecompress, ReadingPastTheLastRowWarns) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(SampleBytes(Sample::kGrey));
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  std::vector<uint8_t> pixels;
  ASSERT_EQ(ReadAllRows(&h.d, &pixels, 5), 0);
  std::vector<uint8_t> row(h.d.output_width);
  JpegSampleRow rows[1] = {row.data()};
  // Starts at a value the call cannot leave by accident, so the 0 checked below proves that the
  // count was written.
  uint32_t got = 99;
  EXPECT_EQ(JpegReadScanlines(&got, &h.d, rows, 1), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(h.Warnings(kJpegWarnTooMuchData), 1);
  EXPECT_EQ(JpegFinishDecompress(&h.d), 1);
  EXPECT_EQ(h.d.global_state, kJpegStateStart);
}

TEST(JpegDecompress, QuantisationAndOtherRequestsThatAreNotBuilt) {
  // Each case changes one request, or two, and names the code JpegStartDecompress must return.
  // Asking for raw output as well as quantisation changes the code from kJpegErrNotBuilt to
  // kJpegErrNotBuilt44. The lambdas capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*set)(JpegDecompress*);
    int want;
  } cases[] = {
      {"quantise", [](JpegDecompress* d) { d->quantize_colors = 1; }, -kJpegErrNotBuilt},
      {"quantise raw",
       [](JpegDecompress* d) {
         d->quantize_colors = 1;
         d->raw_data_out = 1;
       },
       -kJpegErrNotBuilt44},
      {"float dct", [](JpegDecompress* d) { d->dct_method = 2; }, -kJpegErrNotBuilt},
      {"grey to rgb", [](JpegDecompress* d) { d->out_color_space = kJpegColorRgb; },
       -kJpegErrConversionNotBuilt},
      {"grey to cmyk", [](JpegDecompress* d) { d->out_color_space = kJpegColorCmyk; },
       -kJpegErrConversionNotBuilt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(SampleBytes(Sample::kGrey));
    ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
    // Must come after JpegReadHeader, which fills in the defaults such as the output colour space
    // and would overwrite a request made earlier.
    c.set(&h.d);
    EXPECT_EQ(JpegStartDecompress(&h.d), c.want);
    EXPECT_EQ(h.err.pub.msg_code, -c.want);
  }
}

// JpegStartDecompress reads a progressive file to its end before the first row is available,
// because later scans refine coefficients of the whole picture. The input is incomplete after the
// header and complete after the start, with the output set to the last scan.
TEST(JpegDecompress, ProgressiveImageIsAbsorbedByStart) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(SampleBytes(Sample::kProgressive420));
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  EXPECT_EQ(h.d.progressive_mode, 1);
  EXPECT_EQ(JpegInputComplete(&h.d), 0);
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  EXPECT_EQ(JpegInputComplete(&h.d), 1);
  EXPECT_GT(h.d.input_scan_number, 1);
  EXPECT_EQ(h.d.output_scan_number, h.d.input_scan_number);
  // Rows come without reading input.
  const uint8_t* position = h.src.pub.next_byte;
  // Both the read position and the number of refills are kept: a refill could put the pointer back
  // at the same address, so the pointer alone would not prove that no input was used.
  int fills = h.fills;
  std::vector<uint8_t> pixels;
  ASSERT_EQ(ReadAllRows(&h.d, &pixels, 16), 0);
  EXPECT_EQ(h.src.pub.next_byte, position);
  EXPECT_EQ(h.fills, fills);
  EXPECT_EQ(JpegFinishDecompress(&h.d), 1);
}

// One record is taken through its life, and in each state the calls that do not belong there are
// tried: before the header, after it, after the start and after destruction. A refused call leaves
// the record usable, which the later successful steps depend on.
TEST(JpegDecompress, OperationsInTheWrongStateGiveMinus17) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(SampleBytes(Sample::kGrey));
  std::vector<uint8_t> row(256);
  JpegSampleRow rows[1] = {row.data()};
  uint32_t got = 7;
  EXPECT_EQ(JpegStartDecompress(&h.d), -kJpegErrBadState);
  // The first message parameter carries the state the record was in when the call was refused.
  EXPECT_EQ(h.err.pub.msg_params.i[0], kJpegStateStart);
  EXPECT_EQ(JpegReadScanlines(&got, &h.d, rows, 1), -kJpegErrBadState);
  EXPECT_EQ(got, 7u);  // not written
  EXPECT_EQ(JpegStartOutput(&h.d, 1), -kJpegErrBadState);
  EXPECT_EQ(JpegFinishOutput(&h.d), -kJpegErrBadState);
  EXPECT_EQ(JpegFinishDecompress(&h.d), -kJpegErrBadState);
  EXPECT_EQ(JpegCalcOutputDimensions(&h.d), -kJpegErrBadState);
  // Asking whether the input is complete is allowed before the header and answers 0; it becomes an
  // error once the record is destroyed.
  EXPECT_EQ(JpegInputComplete(&h.d), 0);
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  EXPECT_EQ(JpegReadHeader(&h.d, 1), -kJpegErrBadState);
  // A second JpegReadHeader is refused, but JpegConsumeInput may be called here and repeats that
  // the first scan has been reached.
  EXPECT_EQ(JpegConsumeInput(&h.d), kJpegReachedSos);
  EXPECT_EQ(JpegCalcOutputDimensions(&h.d), 0);
  EXPECT_EQ(h.d.output_width, 101u);
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  // Finishing before every row was read.
  EXPECT_EQ(JpegFinishDecompress(&h.d), -kJpegErrTooLittleData);
  // The result is not looked at here, so the error is read from the record. The previous failure
  // left kJpegErrTooLittleData there, so finding kJpegErrBadState shows that this call set it.
  JpegNewColormap(&h.d);
  EXPECT_EQ(h.err.pub.msg_code, kJpegErrBadState);
  JpegDestroyDecompress(&h.d);
  EXPECT_EQ(h.d.global_state, kJpegStateDestroyed);
  EXPECT_EQ(JpegInputComplete(&h.d), -kJpegErrBadState);
  EXPECT_EQ(JpegReadHeader(&h.d, 1), -kJpegErrBadState);
  EXPECT_EQ(JpegConsumeInput(&h.d), -kJpegErrBadState);
  // Destroying the record must give back every block taken from the harness allocator, even though
  // the decode was left halfway.
  EXPECT_EQ(h.alloc.live_blocks, 0);
}

// Reading the header fills in the decoding parameters, and the caller may change them before the
// start. The colour defaults depend on the markers and on the component identifiers, so two
// samples are needed.
TEST(JpegDecompress, HeaderDefaultsByComponentsAndMarkers) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(SampleBytes(Sample::kBaseline420));
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  EXPECT_EQ(h.d.saw_jfif_marker, 1);
  EXPECT_EQ(h.d.jpeg_color_space, kJpegColorYCbCr);
  EXPECT_EQ(h.d.out_color_space, kJpegColorRgb);
  EXPECT_EQ(h.d.scale_num, 1u);
  EXPECT_EQ(h.d.do_fancy_upsampling, 1);
  EXPECT_EQ(h.d.dither_mode, 2);
  EXPECT_EQ(h.d.desired_number_of_colors, 256);

  // RGB components named R, G, B without JFIF or our APP14: no conversion.
  Harness rgb;
  ASSERT_EQ(rgb.Create(), 0);
  rgb.SetData(SampleBytes(Sample::kRgb));
  ASSERT_EQ(JpegReadHeader(&rgb.d, 1), 1);
  EXPECT_EQ(rgb.d.saw_jfif_marker, 0);
  EXPECT_EQ(rgb.d.saw_app14_marker, 0);
  // 82 is the character code of R.
  EXPECT_EQ(rgb.d.components[0].id, 82);
  EXPECT_EQ(rgb.d.jpeg_color_space, kJpegColorRgb);
}

// A three-component frame with the given markers and identifiers.
std::vector<uint8_t> ColourHeader(bool jfif, int app14_transform, std::vector<int> ids,
                                  int components = 3) {
  StreamBuilder b;
  b.Soi();
  // The 14-byte payload is the zero-terminated identifier, version 1.1, density unit 0 with
  // density 1 by 1, and a thumbnail of 0 by 0.
  if (jfif) b.Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  // 0 is a real transform value that must be written, so a negative number stands for leaving the
  // segment out.
  if (app14_transform >= 0) {
    b.Segment(0xEE, {'T', 'e', 'v', 'r', 'o', 0, 100, 0, 0, 0, 0,
                     static_cast<uint8_t>(app14_transform)});
  }
  b.Dqt(0, 1);
  std::vector<std::vector<int>> comps;
  // Each component is its identifier, sampling factors 1x1 and quantisation table 0. The
  // identifier list needs at least as many entries as there are components.
  for (int i = 0; i < components; ++i) comps.push_back({ids[static_cast<size_t>(i)], 0x11, 0});
  b.Sof(0xC0, 8, 8, 8, comps);
  // Each Huffman table has the single symbol 0 with a one-bit code. The bits "00" below are then
  // one complete block: a DC difference of zero followed by end-of-block, which is all an 8x8
  // component needs.
  b.Dht(0x00, {{0}}).Dht(0x10, {{0}});
  b.Sos({{ids[0], 0}});
  b.Bits("00").Eoi();
  return b.bytes();
}

TEST(JpegDecompress, ColourSpaceFromMarkersAndIdentifiers) {
  // The order of precedence shows in the cases that carry the identifiers 82, 71, 66. On their own
  // they select RGB, but a JFIF marker or APP14 transform 1 makes the same frame YCbCr. An unknown
  // transform draws a warning and falls back to YCbCr for three components or YCCK for four. Four
  // components are output as CMYK either way, and two stay unknown with no conversion.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int jpeg_space;
    int out_space;
    int warning;  // 0 for none
  } cases[] = {
      {"jfif", ColourHeader(true, -1, {82, 71, 66}), kJpegColorYCbCr, kJpegColorRgb, 0},
      {"app14 0", ColourHeader(false, 0, {1, 2, 3}), kJpegColorRgb, kJpegColorRgb, 0},
      {"app14 1", ColourHeader(false, 1, {82, 71, 66}), kJpegColorYCbCr, kJpegColorRgb, 0},
      {"app14 7", ColourHeader(false, 7, {1, 2, 3}), kJpegColorYCbCr, kJpegColorRgb,
       kJpegWarnAdobeTransform},
      {"ids 123", ColourHeader(false, -1, {1, 2, 3}), kJpegColorYCbCr, kJpegColorRgb, 0},
      {"ids RGB", ColourHeader(false, -1, {82, 71, 66}), kJpegColorRgb, kJpegColorRgb, 0},
      {"ids other", ColourHeader(false, -1, {7, 8, 9}), kJpegColorYCbCr, kJpegColorRgb, 0},
      {"cmyk", ColourHeader(false, -1, {1, 2, 3, 4}, 4), kJpegColorCmyk, kJpegColorCmyk, 0},
      {"cmyk app14 0", ColourHeader(false, 0, {1, 2, 3, 4}, 4), kJpegColorCmyk, kJpegColorCmyk, 0},
      {"ycck", ColourHeader(false, 2, {1, 2, 3, 4}, 4), kJpegColorYcck, kJpegColorCmyk, 0},
      {"ycck 5", ColourHeader(false, 5, {1, 2, 3, 4}, 4), kJpegColorYcck, kJpegColorCmyk,
       kJpegWarnAdobeTransform},
      {"two", ColourHeader(false, -1, {1, 2}, 2), kJpegColorUnknown, kJpegColorUnknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(c.bytes);
    ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
    EXPECT_EQ(h.d.jpeg_color_space, c.jpeg_space);
    EXPECT_EQ(h.d.out_color_space, c.out_space);
    if (c.warning) {
      EXPECT_EQ(h.Warnings(c.warning), 1);
    }
    // Only the first component has data; the others decode flat.
    ASSERT_EQ(JpegStartDecompress(&h.d), 1);
    std::vector<uint8_t> pixels;
    EXPECT_EQ(ReadAllRows(&h.d, &pixels), 0);
    EXPECT_EQ(JpegFinishDecompress(&h.d), 1);
  }
}

// The sample is 157x93 with chroma halved in both directions, so an MCU covers 16x16 pixels and
// holds four luma blocks and one block of each chroma component.
TEST(JpegDecompress, FrameGeometryOfA420Image) {
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(SampleBytes(Sample::kBaseline420));
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  EXPECT_EQ(h.d.blocks_in_mcu, 6);
  EXPECT_EQ(h.d.max_v_samp * 8, 16);  // an iMCU row is 16 image rows
  // Partial MCUs at the edges count as whole ones: 93 rows give 108 / 16 = 6, and 157 columns give
  // 172 / 16 = 10.
  EXPECT_EQ(h.d.total_imcu_rows, (93u + 15) / 16);
  EXPECT_EQ(h.d.mcus_per_row, (157u + 15) / 16);
  // Component sizes round up separately from the MCU count. 157 luma samples need 20 blocks of 8;
  // chroma has 157 / 2 rounded up to 79 samples, which need 10 blocks.
  EXPECT_EQ(h.d.components[0].width_in_blocks, 20u);
  EXPECT_EQ(h.d.components[1].width_in_blocks, 10u);
  EXPECT_EQ(h.d.components[1].sample_width, 79u);
  int membership[6] = {0, 0, 0, 0, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.d.mcu_membership[i], membership[i]);
  EXPECT_EQ(h.d.output_components, 3);
  EXPECT_EQ(h.d.rec_outbuf_height, 1);
}

TEST(JpegDecompress, FrameLimits) {
  const std::vector<uint8_t>& image = SampleBytes(Sample::kBaseline420);
  // The components follow the count at offset 6, three bytes each: identifier, sampling factors,
  // table. The first component's factors are therefore at offset 7 and the second's at 10.
  size_t sof = SofBody(image);  // precision, height(2), width(2), count, comps
  // The header check handles a field that is wrong by itself: 0xFFDD is 65501, one above the
  // limit, and a three-component frame has length 8 + 3 * 3 = 17, not 18. Combinations of valid
  // factors fail at the start. 4x4 with two 1x1 components makes 18 blocks, over the limit of 10
  // per MCU. 3x3 against 4x4 would also have too many, 16 + 9 + 1 = 26, but the fractional ratio
  // is what gets reported.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool fails_at_header;
    int want;
  } cases[] = {
      {"width 65501", Patched(image, sof + 3, {0xFF, 0xDD}), true, -kJpegErrImageTooBig},
      {"height 65501", Patched(image, sof + 1, {0xFF, 0xDD}), true, -kJpegErrImageTooBig},
      {"12-bit", Patched(image, sof, {12}), true, -kJpegErrBadPrecision},
      {"factor 5", Patched(image, sof + 7, {0x51}), true, -kJpegErrBadSampling},
      {"factor 0", Patched(image, sof + 7, {0x20}), true, -kJpegErrBadSampling},
      {"4x4 1x1 1x1", Patched(image, sof + 7, {0x44}), false, -kJpegErrBadMcuSize},
      {"3x3 against 4", Patched(Patched(image, sof + 7, {0x44}), sof + 10, {0x33}), false,
       -kJpegErrFractSampleNotBuilt},
      {"zero width", Patched(image, sof + 3, {0, 0}), true, -kJpegErrEmptyImage},
      {"sof length", Patched(image, sof - 2, {0, 18}), true, -kJpegErrBadLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(c.bytes);
    int r = JpegReadHeader(&h.d, 1);
    if (c.fails_at_header) {
      EXPECT_EQ(r, c.want);
    } else {
      ASSERT_EQ(r, 1);
      EXPECT_EQ(JpegStartDecompress(&h.d), c.want);
    }
    EXPECT_EQ(h.err.pub.msg_code, -c.want);
  }
  // The largest size passes the header check.
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  // 0xFFDC is 65500, so the limit itself is accepted; just the header is read, as the sample has
  // no data for that many rows.
  h.SetData(Patched(image, sof + 1, {0xFF, 0xDC}));
  EXPECT_EQ(JpegReadHeader(&h.d, 1), 1);
}

// The message parameters carry the count found and the maximum, in that order.
TEST(JpegDecompress, MoreThanTenComponentsAreRefused) {
  StreamBuilder b;
  b.Soi().Dqt(0, 1);
  std::vector<std::vector<int>> comps;
  for (int i = 0; i < 11; ++i) comps.push_back({i + 1, 0x11, 0});
  b.Sof(0xC0, 8, 8, 8, comps).Dht(0x00, {{0}}).Dht(0x10, {{0}}).Sos({{1, 0}}).Bits("00").Eoi();
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(b.bytes());
  EXPECT_EQ(JpegReadHeader(&h.d, 1), -kJpegErrComponentCount);
  EXPECT_EQ(h.err.pub.msg_params.i[0], 11);
  EXPECT_EQ(h.err.pub.msg_params.i[1], 10);
}

// Passing 0 allows a stream without an image, but once a frame header has been read the end of the
// image is an error and no longer a tables-only result.
TEST(JpegDecompress, EndOfImageRightAfterTheFrameHeader) {
  StreamBuilder b;
  b.Soi().Dqt(0, 1).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Eoi();
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(b.bytes());
  EXPECT_EQ(JpegReadHeader(&h.d, 0), -kJpegErrSofNoSos);
}

// Arithmetic-coded frames have a header the decoder understands, so they are refused when decoding
// starts. Frame types it does not handle at all are refused by JpegReadHeader, with the marker as
// the message parameter.
TEST(JpegDecompress, ArithmeticAndUnsupportedFrames) {
  struct Case {
    int marker;
    int header;  // JpegReadHeader result
    int start;   // JpegStartDecompress result when the header was read
  } cases[] = {
      {0xC9, 1, -kJpegErrArithNotBuilt}, {0xCA, 1, -kJpegErrArithNotBuilt},
      {0xC3, -kJpegErrSofUnsupported, 0}, {0xC5, -kJpegErrSofUnsupported, 0},
      {0xCB, -kJpegErrSofUnsupported, 0}, {0xCF, -kJpegErrSofUnsupported, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    StreamBuilder b;
    b.Soi().Dqt(0, 1).Sof(c.marker, 8, 8, 8, {{1, 0x11, 0}}).Dht(0x00, {{0}}).Dht(0x10, {{0}});
    b.Sos({{1, 0}}).Bits("00").Eoi();
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(b.bytes());
    EXPECT_EQ(JpegReadHeader(&h.d, 1), c.header);
    if (c.header == 1) {
      EXPECT_EQ(JpegStartDecompress(&h.d), c.start);
    } else {
      EXPECT_EQ(h.err.pub.msg_params.i[0], c.marker);
    }
  }
}

TEST(JpegDecompress, SecondScanOfASingleScanImage) {
  // A baseline image followed by another scan header before the end.
  std::vector<uint8_t> bytes = SampleBytes(Sample::kGrey);
  // Takes off the two bytes of the end-of-image marker so that the extra scan follows the image
  // data directly.
  bytes.resize(bytes.size() - 2);
  // A scan header of length 8 for one component with identifier 1, tables 0 and coefficients 0 to
  // 63, then the end of the image with no scan data between them.
  std::vector<uint8_t> extra{0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0xFF, 0xD9};
  bytes.insert(bytes.end(), extra.begin(), extra.end());
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(bytes);
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  std::vector<uint8_t> pixels;
  ASSERT_EQ(ReadAllRows(&h.d, &pixels), 0);
  // The start and the rows succeed because a single-scan image is decoded as it is read. The extra
  // scan is met when finishing looks for the end marker.
  EXPECT_EQ(JpegFinishDecompress(&h.d), -kJpegErrEoiExpected);
}

// The Y component of a YCbCr image already is the grey picture, so the output has one component
// and must equal what djpeg writes with its grayscale option.
TEST(JpegDecompress, GreyOutputOfAColourImageDecodesOnlyLuma) {
  const std::vector<uint8_t>& image = SampleBytes(Sample::kBaseline420);
  DecodeOptions grey;
  grey.out_color_space = kJpegColorGray;
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(image);
  Decoded got = DecodeWith(&h, grey);
  ASSERT_EQ(got.status, 1);
  EXPECT_EQ(got.components, 1);
  Pnm want;
  ASSERT_TRUE(Djpeg(image, "grey_out", &want, "-dct int -grayscale"));
  EXPECT_EQ(got.pixels, want.samples);
}

TEST(JpegDecompress, RowsPerCallDoNotChangeTheImage) {
  for (Sample s : {Sample::kBaseline420, Sample::kProgressive420, Sample::kGrey}) {
    SCOPED_TRACE(static_cast<int>(s));
    Decoded one = Decode(SampleBytes(s));
    // The counts do not all fit the 16-row iMCU of the 4:2:0 samples: 7 leaves calls that straddle
    // two of them, and 1000 asks for more rows than those images have.
    for (uint32_t rows : {2u, 7u, 16u, 1000u}) {
      DecodeOptions o;
      o.rows_per_call = rows;
      Decoded many = Decode(SampleBytes(s), o);
      EXPECT_EQ(many.status, 1);
      EXPECT_EQ(many.pixels, one.pixels) << rows;
    }
  }
}

TEST(JpegDecompress, BufferedImageShowsEveryScanAndEndsWithTheWholeImage) {
  const std::vector<uint8_t>& image = SampleBytes(Sample::kProgressive420);
  Decoded whole = Decode(image);
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(image);
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  // Has to be set between the header and the start. The start then stops in the buffered-image
  // state instead of absorbing the file, and the caller brackets each pass with JpegStartOutput
  // and JpegFinishOutput.
  h.d.buffered_image = 1;
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  EXPECT_EQ(h.d.global_state, kJpegStateBufferedImage);
  int passes = 0;
  std::vector<uint8_t> pixels;
  std::vector<int> shown;
  while (!JpegInputComplete(&h.d)) {
    ASSERT_EQ(JpegStartOutput(&h.d, h.d.input_scan_number), 1);
    shown.push_back(h.d.output_scan_number);
    ASSERT_EQ(ReadAllRows(&h.d, &pixels, 8), 0);
    if (passes == 0) {
      EXPECT_NE(pixels, whole.pixels);  // the first scan holds only DC
    }
    ASSERT_EQ(JpegFinishOutput(&h.d), 1);
    ++passes;
    // Ends the loop if the input ever stops advancing, which would otherwise repeat the same pass
    // forever.
    ASSERT_LT(passes, 100);
  }
  EXPECT_GT(passes, 1);
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]);
  // A scan number beyond the last one read shows the last one; 0 shows 1.
  ASSERT_EQ(JpegStartOutput(&h.d, 1000), 1);
  EXPECT_EQ(h.d.output_scan_number, h.d.input_scan_number);
  ASSERT_EQ(ReadAllRows(&h.d, &pixels, 8), 0);
  EXPECT_EQ(pixels, whole.pixels);
  ASSERT_EQ(JpegFinishOutput(&h.d), 1);
  // Scan 0 means scan 1; the coefficients already hold every scan.
  ASSERT_EQ(JpegStartOutput(&h.d, 0), 1);
  EXPECT_EQ(h.d.output_scan_number, 1);
  ASSERT_EQ(ReadAllRows(&h.d, &pixels, 8), 0);
  EXPECT_EQ(pixels, whole.pixels);
  ASSERT_EQ(JpegFinishOutput(&h.d), 1);
  EXPECT_EQ(JpegFinishDecompress(&h.d), 1);
  EXPECT_EQ(h.d.global_state, kJpegStateStart);
}

// Buffered-image passes as the port's image object runs them: until the input
// is complete or a step fails, each pass for the scan read last. Counts the
// rows converted and keeps the last pass.
struct PassRun {
  // Success is 0 for Create and ReadAllRows but 1 for the JPEG calls, so a run that went through
  // ends with 1, from the last JpegFinishOutput.
  int status = 0;  // the last step's result
  int passes = 0;
  uint64_t rows = 0;
  // The scan shown by the last pass, and the input scan reached; they are equal when the last pass
  // showed all that was read.
  int last_shown = 0, scans = 0;
  std::vector<uint8_t> last;
};

PassRun RunPasses(const std::vector<uint8_t>& bytes) {
  PassRun run;
  Harness h;
  if ((run.status = h.Create()) != 0) return run;
  h.SetData(bytes);
  if ((run.status = JpegReadHeader(&h.d, 1)) != 1) return run;
  h.d.buffered_image = 1;
  if ((run.status = JpegStartDecompress(&h.d)) != 1) return run;
  while (!JpegInputComplete(&h.d) && run.passes < 100) {
    if ((run.status = JpegStartOutput(&h.d, h.d.input_scan_number)) != 1) break;
    // Noted before the rows are read, so that if a later step fails the result still describes the
    // pass being shown.
    run.last_shown = h.d.output_scan_number;
    run.scans = h.d.input_scan_number;
    if ((run.status = ReadAllRows(&h.d, &run.last, 16)) != 0) break;
    run.rows += h.d.output_scanline;
    // Counted before JpegFinishOutput, which reads on in the input and can fail there: a pass
    // whose rows were all delivered counts even if finishing it reports an error.
    ++run.passes;
    if ((run.status = JpegFinishOutput(&h.d)) != 1) break;
  }
  // Skipped after a failure, where the scan number noted at the beginning of the pass is kept.
  if (run.status == 1) run.scans = h.d.input_scan_number;
  return run;
}

// A tiny progressive file can declare millions of pixels in many scans; a pass
// for each scan would convert the whole picture again each time. The passes
// before the end of the image convert a bounded number of pixels, and the last
// one shows exactly the single-pass picture.
TEST(JpegDecompress, BufferedPassesOfALargePictureConvertABoundedShareAndEndWhole) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    bool every_scan;  // small enough for a pass per scan
  };
  std::vector<Case> cases;
  // One very tall and one ordinary shape, with 768000 and 420000 pixels. At ten scans, a pass for
  // each would convert 7680000 and 4200000 pixels.
  for (const char* size : {"48x16000", "600x700"}) {
    std::vector<uint8_t> made;
    ASSERT_TRUE(MakeJpeg(std::string("tall") + size + ".jpg", std::string("-size ") + size + " gradient:red-blue",
                         "-quality 85 -sampling-factor 2x2 -interlace JPEG", &made));
    cases.push_back({size, made, false});
  }
  cases.push_back({"211x139", SampleBytes(Sample::kProgressive420), true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded whole = Decode(c.bytes);
    ASSERT_EQ(whole.status, 1);
    const PassRun run = RunPasses(c.bytes);
    ASSERT_EQ(run.status, 1);
    EXPECT_EQ(run.last, whole.pixels);
    EXPECT_EQ(run.last_shown, run.scans);
    EXPECT_GE(run.scans, 10);
    const uint64_t pixels = uint64_t{whole.width} * whole.height;
    // The last pass accounts for one whole picture, so all passes before it together may convert
    // at most kJpegEarlyPassPixels.
    EXPECT_LE(run.rows * whole.width, kJpegEarlyPassPixels + pixels)
        << run.passes << " passes of " << run.scans << " scans";
    if (c.every_scan) {
      EXPECT_EQ(run.passes, run.scans);
    } else {
      EXPECT_LT(run.passes, run.scans);
    }
  }
}

// The fuzz finding: 877 bytes for 40x63775 pixels in twelve scans, with a bad
// Huffman table before the sixth. One pass shows the five scans before it (a
// pass per scan converted the picture five times), and finishing it reports
// the table as a single-pass decode does.
TEST(JpegDecompress, BufferedPassesOfTheTallFuzzFindingStopAtItsBadTable) {
  std::vector<uint8_t> finding;
  ASSERT_TRUE(ReadFile(std::string(dv::SourceDir()) +
                           "/fuzz/regressions/fuzz_jpeg/progressive_40x63775_twelve_scans",
                       &finding));
  const std::vector<uint8_t> bytes(finding.begin() + 1, finding.end());  // byte 0 picks the mode
  const Decoded whole = Decode(bytes);
  EXPECT_EQ(whole.status, -kJpegErrDhtCounts);
  const PassRun run = RunPasses(bytes);
  EXPECT_EQ(run.status, -kJpegErrDhtCounts);
  // The first pass already shows scan 5, so scans 1 to 4 were absorbed without passes of their
  // own; the row count is one full height.
  EXPECT_EQ(run.passes, 1);
  EXPECT_EQ(run.rows, 63775u);
  EXPECT_EQ(run.scans, 5);
  EXPECT_EQ(run.last_shown, 5);
}

// A sequential file can also spread its components over several scans. No row is complete in all
// components until the third scan is read, so the start absorbs the whole input as it does for a
// progressive file.
TEST(JpegDecompress, SequentialComponentsInSeparateScansAreAbsorbed) {
  const std::vector<uint8_t>& image = SampleBytes(Sample::kMultiScan);
  ASSERT_FALSE(image.empty());
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(image);
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  EXPECT_EQ(h.d.progressive_mode, 0);
  EXPECT_EQ(h.d.comps_in_scan, 1);
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  EXPECT_EQ(h.d.input_scan_number, 3);
  EXPECT_EQ(JpegInputComplete(&h.d), 1);
  std::vector<uint8_t> pixels;
  ASSERT_EQ(ReadAllRows(&h.d, &pixels, 4), 0);
  Pnm want;
  ASSERT_TRUE(Djpeg(image, "multiscan", &want));
  EXPECT_EQ(pixels, want.samples);
}

TEST(JpegDecompress, SuspendingSourceGivesTheSameImage) {
  for (Sample s : {Sample::kBaseline420, Sample::kProgressive420, Sample::kRestart}) {
    SCOPED_TRACE(static_cast<int>(s));
    const std::vector<uint8_t>& image = SampleBytes(s);
    Decoded whole = Decode(image);
    Harness h;
    // Set before Create. Calls that run out of bytes then return 0 instead of failing, and are
    // repeated after more bytes are released.
    h.suspending = true;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(image);
    const size_t step = 97;  // a byte count that splits segments and codes
    int r;
    while ((r = JpegReadHeader(&h.d, 1)) == 0) h.Release(step);
    ASSERT_EQ(r, 1);
    while ((r = JpegStartDecompress(&h.d)) == 0) h.Release(step);
    ASSERT_EQ(r, 1);
    size_t stride = static_cast<size_t>(h.d.output_width) * h.d.output_components;
    std::vector<uint8_t> pixels(stride * h.d.output_height);
    int suspensions = 0;
    while (h.d.output_scanline < h.d.output_height) {
      // The target comes from output_scanline, which does not advance when a call suspends, so the
      // retry writes to the same row.
      JpegSampleRow row = pixels.data() + stride * h.d.output_scanline;
      uint32_t got = 0;
      ASSERT_EQ(JpegReadScanlines(&got, &h.d, &row, 1), 0);
      if (got == 0) {
        ++suspensions;
        // Once the whole image has been released, further suspensions are a failure; without this
        // bound the loop could run forever.
        ASSERT_LT(h.released, image.size() + step);
        h.Release(step);
      }
    }
    while ((r = JpegFinishDecompress(&h.d)) == 0) h.Release(step);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(pixels, whole.pixels);
    // The progressive sample took in all its scans during the start, so its rows need no input and
    // cannot suspend.
    if (s != Sample::kProgressive420) {
      EXPECT_GT(suspensions, 0);
    }
  }
}

TEST(JpegDecompress, ProgressHookIsCalled) {
  // The decoder knows just the JpegProgress part. As that is the first member, the hook can cast
  // the pointer back to reach its own count. The counter is declared before the harness and so
  // outlives the record that points to it.
  struct Counter {
    JpegProgress pub;
    int calls;
  } counter{};
  counter.pub.progress = [](JpegDecompress* d) {
    reinterpret_cast<Counter*>(d->progress)->calls++;
  };
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(SampleBytes(Sample::kProgressive420));
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  h.d.progress = &counter.pub;
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  EXPECT_GT(counter.calls, 9);
  // Absorbing the scans is one pass and producing the rows another, so after the start one of two
  // is complete.
  EXPECT_EQ(counter.pub.total_passes, 2);
  EXPECT_EQ(counter.pub.completed_passes, 1);
  EXPECT_LE(counter.pub.pass_counter, counter.pub.pass_limit);
  std::vector<uint8_t> pixels;
  ASSERT_EQ(ReadAllRows(&h.d, &pixels, 139), 0);
  // In the output pass progress is measured in rows, so the limit is now the image height.
  EXPECT_EQ(counter.pub.pass_limit, 139);
  EXPECT_EQ(JpegFinishDecompress(&h.d), 1);
}

}  // namespace
