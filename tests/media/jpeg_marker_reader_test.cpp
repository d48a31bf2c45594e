// The marker reader: segments, fill and garbage bytes, table segments, the
// structural failures and restart-marker resynchronisation.
#include <gtest/gtest.h>

#include "player/media/jpeg_internal.h"
#include "tests/media/jpeg_samples.h"
#include "tests/media/jpeg_stream_builder.h"

namespace {

using namespace jpegtest;

// Takes the buffer by value, so the sample bytes shared between tests stay unchanged. The position
// may be at most the buffer's size.
std::vector<uint8_t> InsertAt(std::vector<uint8_t> b, size_t at, std::vector<uint8_t> bytes) {
  b.insert(b.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
  return b;
}

// The bytes go in directly before the first quantisation table's marker, a point where the reader
// is looking for the next 0xFF. The picture must come out the same in each case, so only the
// warnings tell the cases apart.
TEST(JpegMarkerReader, GarbageBeforeAMarkerIsCountedAndSkipped) {
  const std::vector<uint8_t>& image = SampleBytes(Sample::kBaseline420);
  size_t dqt = static_cast<size_t>(FindSegment(image, 0xDB));
  Decoded clean = Decode(image);
  struct Case {
    const char* name;
    std::vector<uint8_t> inserted;
    // The stuffed pair case adds up as 1 for 0xAB, 2 for 0xFF 0x00 and 1 for 0xCD, which makes 4.
    // A run of 0xFF counts nothing, because a marker may have any number of fill bytes before it.
    int count;  // 0: no warning
  } cases[] = {
      {"five bytes", {0x12, 0x34, 0x56, 0x78, 0x9A}, 5},
      {"stuffed pair counts two", {0xAB, 0xFF, 0x00, 0xCD}, 4},
      {"fill byte", {0xFF}, 0},
      {"many fill bytes", {0xFF, 0xFF, 0xFF}, 0},
      {"second start of image", {0xFF, 0xFF, 0xD8}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(InsertAt(image, dqt, c.inserted));
    Decoded got = DecodeWith(&h);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.pixels, clean.pixels);
    if (c.count == 0) {
      EXPECT_EQ(h.Warnings(kJpegWarnExtraneousData), 0);
    } else {
      ASSERT_EQ(h.Warnings(kJpegWarnExtraneousData), 1);
      // The warning carries the number of bytes skipped and then the marker that ended the search,
      // here the table segment that was pushed back.
      EXPECT_EQ(h.FirstWarning(kJpegWarnExtraneousData)->params[0], c.count);
      EXPECT_EQ(h.FirstWarning(kJpegWarnExtraneousData)->params[1], 0xDB);
    }
  }
}

TEST(JpegMarkerReader, OneQuantSegmentWithAn8BitAndA16BitTable) {
  const std::vector<uint8_t>& image = SampleBytes(Sample::kBaseline420);
  // Gather the tables of the file, then send table 0 as 8-bit and table 1 as
  // 16-bit values in one segment.
  Harness probe;
  ASSERT_EQ(probe.Create(), 0);
  probe.SetData(image);
  ASSERT_EQ(JpegReadHeader(&probe.d, 1), 1);
  // Table 1 is dereferenced below, so a sample with a single table has to stop the test here.
  ASSERT_NE(probe.d.quant_tables[1], nullptr);
  // The high half of this byte is the precision and the low half the table number: 0x00 is 8-bit
  // table 0, and 0x11 further down is 16-bit table 1. Table 0 must hold values below 256, as the
  // cast would cut larger ones and the comparison at the end would fail.
  std::vector<uint8_t> body{0x00};
  for (uint16_t v : probe.d.quant_tables[0]->values) body.push_back(static_cast<uint8_t>(v));
  body.push_back(0x11);
  for (uint16_t v : probe.d.quant_tables[1]->values) {
    // 16-bit values are sent high byte first. Both tables go out in the order the reader stored
    // them, so the check below relies on stored order being file order.
    body.push_back(static_cast<uint8_t>(v >> 8));
    body.push_back(static_cast<uint8_t>(v));
  }
  // Each table is one byte of precision and number plus 64 values: 1 + 64 bytes, then 1 + 64 * 2.
  ASSERT_EQ(body.size(), 65u + 129u);
  std::vector<uint8_t> edited{0xFF, 0xD8};
  bool written = false;
  for (const Segment& s : Segments(image)) {
    auto begin = image.begin() + static_cast<long>(s.offset);
    if (s.marker == 0xDB) {
      // The combined segment takes the place of the first table segment and the others are
      // dropped, so no original table can overwrite what is being tested.
      if (!written) {
        StreamBuilder b;
        b.Segment(0xDB, body);
        edited.insert(edited.end(), b.bytes().begin(), b.bytes().end());
        written = true;
      }
      continue;
    }
    // The length of a start-of-scan segment covers its header only. The entropy-coded data follows
    // it outside any segment, so from there the copy runs to the end of the file.
    edited.insert(edited.end(), begin, s.marker == 0xDA ? image.end() : begin + static_cast<long>(s.length));
  }
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(edited);
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(h.d.quant_tables[t]->values[i], probe.d.quant_tables[t]->values[i]);
    }
  }
  EXPECT_EQ(DecodeWith(&h).status, -kJpegErrBadState);  // header already read
  EXPECT_EQ(Decode(edited).pixels, Decode(image).pixels);
}

// A grey 8x8 frame; `tables` are spliced in before the frame header.
std::vector<uint8_t> WithSegments(const std::vector<uint8_t>& tables) {
  StreamBuilder b;
  b.Soi().Raw(tables).Dqt(0, 1).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}});
  // Both Huffman tables have one code, a single 0 bit for symbol 0. The bits 00 are therefore a DC
  // difference of category 0 and an end of block, the shortest complete scan for one block.
  b.Dht(0x00, {{0}}).Dht(0x10, {{0}}).Sos({{1, 0}}).Bits("00").Eoi();
  return b.bytes();
}

// Frames any body as one segment without checking that it suits the marker, which lets the tests
// below build malformed ones.
std::vector<uint8_t> SegmentBytes(int marker, const std::vector<uint8_t>& body) {
  StreamBuilder b;
  b.Segment(marker, body);
  return b.bytes();
}

TEST(JpegMarkerReader, StructuralFailures) {
  // Byte 0 is the table's class and number and bytes 1 to 16 are the counts, so index n is the
  // count for codes of length n.
  std::vector<uint8_t> dht257 = StreamBuilder::HuffTable(0x00, {});
  dht257[8] = 255;  // 255 codes of length 8
  dht257[9] = 2;    // and 2 of length 9: 257 symbols
  // All 257 symbols are present, so the refusal comes from the total passing 256 and not from a
  // segment that ends early.
  dht257.resize(dht257.size() + 257, 0);
  std::vector<uint8_t> dht_short = StreamBuilder::HuffTable(0x00, {{0, 1}, {2, 3, 4}});
  dht_short.resize(dht_short.size() - 2);  // fewer symbols than the counts name

  StreamBuilder two_frames;
  two_frames.Soi().Dqt(0, 1).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}});
  StreamBuilder scan_first;
  scan_first.Soi().Sos({{1, 0}}).Eoi();
  StreamBuilder unknown_id;
  unknown_id.Soi().Dqt(0, 1).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Sos({{9, 0}}).Eoi();
  StreamBuilder five_in_scan;
  five_in_scan.Soi().Dqt(0, 1).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}});
  five_in_scan.Sos({{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}).Eoi();

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int want;
    // For a table number this is the number without its class bit: 0x14 is AC table 4 and reports
    // 4. The DAC index 32 is the first one past the 16 DC and 16 AC tables, and the value 0x12 is
    // refused because its lower bound, 2, is above its upper bound, 1.
    int param0;
  } cases[] = {
      {"dht 257", WithSegments(SegmentBytes(0xC4, dht257)), -kJpegErrDhtCounts, 0},
      {"dht short", WithSegments(SegmentBytes(0xC4, dht_short)), -kJpegErrDhtCounts, 0},
      {"dht table 4", WithSegments(SegmentBytes(0xC4, StreamBuilder::HuffTable(0x14, {{0}}))),
       -kJpegErrDhtIndex, 4},
      {"dqt table 4", WithSegments(SegmentBytes(0xDB, StreamBuilder::QuantTable(4, 1))),
       -kJpegErrDqtIndex, 4},
      {"dri length", WithSegments(SegmentBytes(0xDD, {0, 1, 2})), -kJpegErrBadLength, 0},
      {"dac index", WithSegments(SegmentBytes(0xCC, {32, 0x10})), -kJpegErrDacIndex, 32},
      {"dac bounds", WithSegments(SegmentBytes(0xCC, {1, 0x12})), -kJpegErrDacValue, 0x12},
      {"unknown marker", WithSegments({0xFF, 0xDE, 0, 2}), -kJpegErrUnknownMarker, 0xDE},
      {"jpg marker", WithSegments({0xFF, 0xF3, 0, 2}), -kJpegErrUnknownMarker, 0xF3},
      {"no soi", {0x12, 0x34, 0xFF, 0xD8}, -kJpegErrNoSoi, 0x12},
      {"two frames", two_frames.bytes(), -kJpegErrSofDuplicate, 0},
      {"scan before frame", scan_first.bytes(), -kJpegErrSosNoSof, 0},
      {"unknown scan component", unknown_id.bytes(), -kJpegErrBadComponentId, 9},
      {"five scan components", five_in_scan.bytes(), -kJpegErrBadLength, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(c.bytes);
    EXPECT_EQ(JpegReadHeader(&h.d, 0), c.want);
    // A failing call returns the message code negated, and the error record must hold the same
    // code.
    EXPECT_EQ(h.err.pub.msg_code, -c.want);
    EXPECT_EQ(h.err.pub.msg_params.i[0], c.param0);
  }
}

TEST(JpegMarkerReader, SkippedAndParameterlessMarkers) {
  // The last entry claims a length of 1, less than the two length bytes themselves. The reader
  // must take it as an empty segment and find the table segment that follows straight away.
  std::vector<uint8_t> segments;
  for (auto seg : {SegmentBytes(0xFE, {'h', 'i'}), SegmentBytes(0xE3, {1, 2, 3}),
                   SegmentBytes(0xDC, {0, 8}), std::vector<uint8_t>{0xFF, 0xD3},
                   std::vector<uint8_t>{0xFF, 0x01}, SegmentBytes(0xCC, {3, 0x21, 17, 9}),
                   std::vector<uint8_t>{0xFF, 0xE5, 0x00, 0x01}}) {
    segments.insert(segments.end(), seg.begin(), seg.end());
  }
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(WithSegments(segments));
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  // The DAC body is made of index and value pairs. Index 3 with 0x21 gives DC table 3 the lower
  // bound 1 from the low half and the upper bound 2 from the high half. Index 17 is 16 + 1, so 9
  // is the threshold of AC table 1.
  EXPECT_EQ(h.d.arith_dc_lower[3], 1);
  EXPECT_EQ(h.d.arith_dc_upper[3], 2);
  EXPECT_EQ(h.d.arith_ac_threshold[1], 9);
  EXPECT_EQ(h.Count(1, kJpegTraceMiscMarker), 4);  // COM, APP3, DNL, APP5
  // The two markers without a length are the stray restart marker 0xD3 and 0x01.
  EXPECT_EQ(h.Count(1, kJpegTraceParmlessMarker), 2);
  EXPECT_EQ(h.Warnings(kJpegWarnExtraneousData), 0);
}

TEST(JpegMarkerReader, JfifAndColourTransformSegments) {
  struct Case {
    const char* name;
    std::vector<uint8_t> segment;
    int jfif;
    int app14;
    // A 0 in this field or in the trace field means that it is not checked. Major version 2 warns,
    // yet the segment still counts as JFIF; one too short for the fixed fields is traced as a
    // plain APP0.
    int warning;
    int trace;
  } cases[] = {
      {"jfif 1.2", SegmentBytes(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 96, 0, 0}), 1, 0, 0,
       kJpegTraceJfif},
      {"jfif 2.0", SegmentBytes(0xE0, {'J', 'F', 'I', 'F', 0, 2, 0, 1, 0, 72, 0, 96, 0, 0}), 1, 0,
       kJpegWarnJfifMajor, 0},
      {"short app0", SegmentBytes(0xE0, {'J', 'F', 'I', 'F', 0}), 0, 0, 0, kJpegTraceApp0},
      {"jfxx", SegmentBytes(0xE0, {'J', 'F', 'X', 'X', 0, 1, 2, 1, 0, 72, 0, 96, 0, 0}), 0, 0, 0,
       kJpegTraceApp0},
      {"tevro", SegmentBytes(0xEE, {'T', 'e', 'v', 'r', 'o', 0, 100, 0, 0, 0, 0, 1}), 0, 1, 0,
       kJpegTraceAdobe},
      {"adobe", SegmentBytes(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1}), 0, 0, 0,
       kJpegTraceApp14},
      {"short app14", SegmentBytes(0xEE, {'T', 'e', 'v'}), 0, 0, 0, kJpegTraceApp14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    ASSERT_EQ(h.Create(), 0);
    h.SetData(WithSegments(c.segment));
    ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
    EXPECT_EQ(h.d.saw_jfif_marker, c.jfif);
    EXPECT_EQ(h.d.saw_app14_marker, c.app14);
    if (c.warning) {
      EXPECT_EQ(h.Warnings(c.warning), 1);
    }
    if (c.trace) {
      EXPECT_EQ(h.Count(1, c.trace), 1);
    }
  }
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(WithSegments(SegmentBytes(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 2, 1, 44, 0, 96, 0, 0})));
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  EXPECT_EQ(h.d.density_unit, 2);
  // The density is sent high byte first: 1, 44 is 256 + 44. The two axes differ so that swapping
  // them would show.
  EXPECT_EQ(h.d.x_density, 300);
  EXPECT_EQ(h.d.y_density, 96);
}

// Runs the resynchronisation with `found` as the marker met and `after` as
// the bytes that follow; returns the actions traced and the marker left.
std::vector<int> Resync(int found, int expected, const std::vector<uint8_t>& after, int* left) {
  Harness h;
  EXPECT_EQ(h.Create(), 0);
  h.SetData(after);
  // No header is read here, so the state it would leave is set by hand: a start of image seen and
  // a marker waiting to be dealt with.
  h.d.marker->saw_soi = 1;
  h.d.unread_marker = found;
  EXPECT_EQ(JpegResyncToRestart(&h.d, expected), 1);
  *left = h.d.unread_marker;
  std::vector<int> actions;
  for (const Message& m : h.messages) {
    if (m.level >= 0 && m.code == kJpegTraceResyncAction) actions.push_back(m.params[1]);
  }
  const Message* w = h.FirstWarning(kJpegWarnMustResync);
  EXPECT_NE(w, nullptr);
  if (w) {
    EXPECT_EQ(w->params[0], found);
    EXPECT_EQ(w->params[1], expected);
  }
  return actions;
}

// Action 3 leaves the marker pending for a later restart, action 1 drops it and lets decoding go
// on, which leaves 0, and action 2 searches for the next marker and judges that one afresh. Only
// action 2 reads input, so the cases without it need no following bytes.
TEST(JpegMarkerReader, RestartResynchronisationActions) {
  struct Case {
    const char* name;
    int found;
    // A restart number from 0 to 7, not a marker byte. Distances are taken modulo 8: 0xD0 when 6
    // is expected is (0 - 6) mod 8 = 2 later, so it is left pending just as 0xD5 is for 3.
    int expected;
    std::vector<uint8_t> after;
    std::vector<int> actions;
    int left;
  } cases[] = {
      {"one later: data missing", 0xD4, 3, {}, {3}, 0xD4},
      {"two later", 0xD5, 3, {}, {3}, 0xD5},
      {"one earlier: scan on", 0xD2, 3, {0x11, 0xFF, 0xD3}, {2, 1}, 0},
      {"two earlier", 0xD1, 3, {0xFF, 0xD4}, {2, 3}, 0xD4},
      {"far off", 0xD7, 3, {}, {1}, 0},
      {"wraps", 0xD0, 6, {}, {3}, 0xD0},
      {"other marker", 0xD9, 3, {}, {3}, 0xD9},
      {"not a marker", 0x42, 3, {0xFF, 0xD3}, {2, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int left = -1;
    EXPECT_EQ(Resync(c.found, c.expected, c.after, &left), c.actions);
    EXPECT_EQ(left, c.left);
  }
}

TEST(JpegMarkerReader, WrongRestartMarkerInAFileIsResynchronised) {
  std::vector<uint8_t> image = SampleBytes(Sample::kRestart);
  ASSERT_FALSE(image.empty());
  Decoded clean = Decode(image);
  // Find the third restart marker in the scan data and renumber it.
  size_t sos = static_cast<size_t>(FindSegment(image, 0xDA));
  int seen = 0;
  size_t at = 0;
  for (size_t i = sos + 2; i + 1 < image.size(); ++i) {
    // Inside scan data a 0xFF that belongs to the data is followed by 0x00, so this pair can only
    // be a restart marker. The count comes last in the condition and so rises for matching pairs
    // only.
    if (image[i] == 0xFF && image[i + 1] >= 0xD0 && image[i + 1] <= 0xD7 && ++seen == 3) {
      at = i + 1;
      break;
    }
  }
  ASSERT_NE(at, 0u);
  // Restart numbers begin at 0, so the third marker is number 2.
  EXPECT_EQ(image[at], 0xD2);
  image[at] = 0xD3;  // one ahead: the interval before it counts as missing
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(image);
  Decoded got = DecodeWith(&h);
  EXPECT_EQ(got.status, 1);
  EXPECT_GE(h.Warnings(kJpegWarnMustResync), 1);
  Difference diff = Compare(got.pixels, clean.pixels);
  // The damage must show, or the edit did not reach the decoder, but it must stay local: the mean
  // would be large if decoding never got back in step with the markers.
  EXPECT_GT(diff.max, 0);
  EXPECT_LT(diff.mean, 20);
}

TEST(JpegMarkerReader, AComponentNamedTwiceInAScan) {
  StreamBuilder b;
  b.Soi().Dqt(0, 1).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}});
  // The scan has two blocks, one for each mention of component 1, and each takes two bits.
  b.Dht(0x00, {{0}}).Dht(0x10, {{0}}).Sos({{1, 0}, {1, 0}}).Bits("0000").Eoi();
  Harness h;
  ASSERT_EQ(h.Create(), 0);
  h.SetData(b.bytes());
  ASSERT_EQ(JpegReadHeader(&h.d, 1), 1);
  EXPECT_EQ(h.d.scan_components[0], h.d.scan_components[1]);
  // With equal colour spaces the samples come out unconverted and interleaved, so the odd
  // positions checked below belong to component 2.
  h.d.out_color_space = h.d.jpeg_color_space;
  ASSERT_EQ(JpegStartDecompress(&h.d), 1);
  std::vector<uint8_t> pixels;
  EXPECT_EQ(ReadAllRows(&h.d, &pixels), 0);
  // The second component is never coded: it reads as zero samples, not as
  // whatever memory held.
  for (size_t i = 1; i < pixels.size(); i += 2) EXPECT_EQ(pixels[i], 0) << i;
}

}  // namespace
