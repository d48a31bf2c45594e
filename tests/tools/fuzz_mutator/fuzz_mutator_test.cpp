// The structure mutator of the movie fuzz targets: the same output for the
// same seed, never past max_size, safe on any input, and its changes keep
// the framing of tags and action records that it did not mean to break.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/structure_mutator.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_test_util.h"

namespace {

using fuzzmut::Layout;
using swftest::Bytes;

// Stands in for libFuzzer's byte mutation: one byte changed, counted.
int g_byte_calls = 0;
size_t FlipOne(uint8_t* data, size_t size, size_t max_size) {
  ++g_byte_calls;
  // The call is counted before this check, so a request on an empty buffer still marks the mutant
  // as a byte change; without the check, data[0] would lie outside the buffer.
  if (size == 0 || max_size == 0) return 0;
  data[size / 2] ^= 0x5A;
  return size;
}

// Where the tags of a plain movie start: after the frame rectangle, rate and
// count.
size_t TagsStart(const Bytes& plain) {
  // The field width is read from byte 8, so nine bytes are needed; for less, the size itself is
  // returned and a walk from there finds nothing.
  if (plain.size() < 9) return plain.size();
  const size_t bits = plain[8] >> 3;
  // The rectangle is 5 bits of width and four fields of that width, rounded up to whole bytes.
  // With 15 bits: 65 bits take 9 bytes, so the tags start at 8 + 9 + 4 = 21. A cut movie can give
  // a start past its end.
  return 8 + (5 + 4 * bits + 7) / 8 + 4;
}

Bytes LoopCode() {
  swftest::Actions a;
  a.ConstantPool({"x", "clip"});
  a.CountedLoop(1, 3, [](swftest::Actions& b) { b.Push(swftest::Reg{1}).Trace(); });
  a.DefineFunction("f", {"p"}, [](swftest::Actions& b) { b.Push("p").GetVariable().Return(); });
  a.TryCatch(
      "e", [](swftest::Actions& b) { b.Push("no").Throw(); },
      [](swftest::Actions& b) { b.Push("e").GetVariable().Trace(); });
  // The crossover test searches its outputs for this string, so it must stay the same as the mark
  // there.
  a.Push("donor-unique").Trace();
  return a.Assemble();
}

Bytes SmallMovie(bool compressed) {
  swftest::Movie m(7);
  m.Compressed(compressed);
  m.DefineShape(1, swftest::Shape::FilledRect(0, 0, 200, 200, swftest::RGBA(0, 0, 255)));
  swftest::Sprite& s = m.DefineSprite(2);
  s.PlaceObject(1, 1).DoAction().Push("in sprite").Trace();
  s.ShowFrame();
  m.DefineButton2(3).Record(swftest::kButtonUp | swftest::kButtonHit, 1, 1).OnCondition(swftest::kCondOverDownToOverUp).Push("b").Trace();
  m.PlaceObject2(2, 1).SetName("clip");
  m.DoAction().Raw(LoopCode());
  m.ShowFrame();
  return m.Finish();
}

// What one layout's input looks like.
Bytes InputOf(Layout layout) {
  switch (layout) {
    case Layout::kMovie:
      return SmallMovie(false);
    case Layout::kStream: {
      Bytes b = {5, 9};
      const Bytes m = SmallMovie(true);
      b.insert(b.end(), m.begin(), m.end());
      return b;
    }
    case Layout::kActions: {
      // One byte stands ahead of the action code; the framing test strips it again before it walks
      // the records.
      Bytes b = {2};
      const Bytes c = LoopCode();
      b.insert(b.end(), c.begin(), c.end());
      return b;
    }
    case Layout::kShape: {
      // A DefineButton2 body after its id, behind the byte that chooses it.
      swftest::Movie m(8);
      m.DefineButton2(3).Record(swftest::kButtonUp, 1, 1).OnCondition(1).Push("a").Trace();
      m.DefineButton2(3).OnCondition(2).Push("b").Trace();
      const Bytes movie = m.Finish();
      size_t p = TagsStart(movie);
      swftest::TagHeader h;
      while (swftest::ReadTagHeader(movie, p, &h) && h.code != swftest::kTagDefineButton2) p = h.body + h.length;
      // EXPECT and not ASSERT, because a fatal assertion can only return from a function without a
      // result.
      EXPECT_EQ(h.code, swftest::kTagDefineButton2);
      Bytes b = {4};
      // The 2 steps over the button's 16-bit id, which this layout leaves out.
      b.insert(b.end(), movie.begin() + static_cast<long>(h.body) + 2, movie.begin() + static_cast<long>(h.body + h.length));
      return b;
    }
  }
  return Bytes();
}

Bytes MutateOnce(Layout layout, const Bytes& in, size_t max_size, unsigned seed) {
  Bytes buf(in);
  // The mutator works in place, so the buffer must hold the input and also the largest result
  // allowed.
  buf.resize(std::max(in.size(), max_size));
  const size_t n = fuzzmut::Mutate(layout, buf.data(), in.size(), max_size, seed, FlipOne);
  EXPECT_LE(n, max_size);
  // If the mutator reports more than the buffer holds, the check above has failed already; the
  // smaller size keeps resize from adding zero bytes that it never wrote.
  buf.resize(std::min(n, buf.size()));
  return buf;
}

// Walks action records; true when they end exactly at the end of the bytes.
bool RecordsFrame(const Bytes& code, std::vector<size_t>* starts) {
  size_t p = 0;
  starts->clear();
  while (p < code.size()) {
    starts->push_back(p);
    const uint8_t op = code[p++];
    // Action codes below 0x80 are a single byte, with no length or body after them.
    if (op < 0x80) continue;
    if (p + 2 > code.size()) return false;
    // A length that runs too far puts p past the end, which ends the loop and fails the final
    // comparison. For a code byte, the length 2, 0 and two body bytes, p goes from 1 to 5, exactly
    // the end.
    p += 2 + (code[p] | code[p + 1] << 8);
  }
  return p == code.size();
}

TEST(FuzzMutator, SameSeedSameOutputAndNeverPastMaxSize) {
  for (Layout layout : {Layout::kMovie, Layout::kStream, Layout::kActions, Layout::kShape}) {
    const Bytes in = InputOf(layout);
    for (unsigned seed = 0; seed < 400; ++seed) {
      // Every third seed leaves no room to grow, so changes that add bytes must also cope with a
      // full buffer.
      const size_t max_size = seed % 3 == 0 ? in.size() : in.size() + 300;
      const Bytes a = MutateOnce(layout, in, max_size, seed);
      const Bytes b = MutateOnce(layout, in, max_size, seed);
      EXPECT_EQ(a, b) << "layout " << static_cast<int>(layout) << " seed " << seed;
    }
  }
}

TEST(FuzzMutator, AnyInputIsSafe) {
  // Random bytes, cut movies, a compressed header over garbage, and mutants
  // of mutants: run under the sanitizers, a bad read or write fails here.
  std::vector<Bytes> inputs = {Bytes(), Bytes{0}, Bytes{'C', 'W', 'S', 9, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x9C, 1, 2},
                               Bytes{'F', 'W', 'S', 6, 0, 0, 0, 0, 0xFF}};
  const Bytes movie = SmallMovie(true);
  for (size_t cut = 0; cut < movie.size(); cut += 7) inputs.emplace_back(movie.begin(), movie.begin() + cut);
  uint32_t x = 12345;
  for (int i = 0; i < 50; ++i) {
    Bytes r(1 + i * 3);
    // A fixed start value gives the same bytes in each run, so a failure can be repeated.
    for (uint8_t& c : r) c = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    inputs.push_back(r);
  }
  for (Layout layout : {Layout::kMovie, Layout::kStream, Layout::kActions, Layout::kShape}) {
    for (const Bytes& in : inputs) {
      Bytes cur = in;
      for (unsigned seed = 0; seed < 30; ++seed) {
        // Each mutant is the next one's input and may grow by 64 bytes, so a chain can add up to
        // 30 * 64 = 1920.
        const size_t max_size = cur.size() + 64;
        cur = MutateOnce(layout, cur, max_size, seed);
        ASSERT_LE(cur.size(), max_size);
      }
      Bytes out(in.size() + 16);
      const Bytes other = InputOf(layout);
      const size_t n = fuzzmut::CrossOver(layout, in.data(), in.size(), other.data(), other.size(), out.data(),
                                          out.size(), 7, FlipOne);
      EXPECT_LE(n, out.size());
    }
  }
}

TEST(FuzzMutator, ChangesKeepTheFramingOfActionsAndTheirBranches) {
  const Bytes in = InputOf(Layout::kActions);
  int framed = 0, byte_only = 0, branches = 0, branches_on_records = 0;
  const int kRounds = 2000;
  for (unsigned seed = 0; seed < kRounds; ++seed) {
    g_byte_calls = 0;
    const Bytes out = MutateOnce(Layout::kActions, in, in.size() + 512, seed);
    ASSERT_FALSE(out.empty());
    // A byte mutation may hit a length or a code, so such a mutant says nothing about framing and
    // is only counted.
    if (g_byte_calls > 0) {
      ++byte_only;
      continue;
    }
    const Bytes code(out.begin() + 1, out.end());
    std::vector<size_t> starts;
    if (!RecordsFrame(code, &starts)) continue;
    ++framed;
    const std::set<size_t> at(starts.begin(), starts.end());
    for (size_t s : starts) {
      // A branch is five bytes: code, 16-bit length and 16-bit offset. The size test comes before
      // the reads of those bytes below.
      if ((code[s] != swftest::kActionJump && code[s] != swftest::kActionIf) || s + 5 > code.size()) continue;
      if ((code[s + 1] | code[s + 2] << 8) != 2) continue;
      ++branches;
      // The offset is signed and counts from the end of the record: at s = 10 the bytes FB FF mean
      // -5, and the target is 15 - 5 = 10, the branch itself.
      const long target = static_cast<long>(s + 5) + static_cast<int16_t>(code[s + 3] | code[s + 4] << 8);
      // The end of the code is a valid target though no record starts there. A negative target
      // turns into a huge size_t that the set does not hold.
      if (target == static_cast<long>(code.size()) || at.count(static_cast<size_t>(target))) ++branches_on_records;
    }
  }
  // About one input in five gets the byte mutation whole (and so do the
  // changes of bytes inside a record); most of the rest frame exactly, and
  // their branches land on records.
  EXPECT_GT(byte_only, kRounds / 10);
  EXPECT_LT(byte_only, kRounds / 2);
  EXPECT_GT(framed, (kRounds - byte_only) * 3 / 4);
  // With few branches the share checked next would prove little.
  ASSERT_GT(branches, 100);
  EXPECT_GT(branches_on_records, branches * 9 / 10);
}

TEST(FuzzMutator, MoviesStayMoviesWithTheirTagsFramed) {
  const Bytes in = InputOf(Layout::kMovie);
  int whole = 0, structural = 0;
  std::set<Bytes> different;
  for (unsigned seed = 0; seed < 1000; ++seed) {
    g_byte_calls = 0;
    const Bytes out = MutateOnce(Layout::kMovie, in, in.size() + 512, seed);
    if (g_byte_calls > 0) continue;
    ++structural;
    different.insert(out);
    const Bytes plain = swftest::Uncompress(out);
    // A mutant this short still counts as structural, so it lowers the share of whole ones; the
    // check also covers the reads of bytes 4 to 7.
    if (plain.size() < 21) continue;
    size_t p = TagsStart(plain);
    swftest::TagHeader h;
    while (p < plain.size() && swftest::ReadTagHeader(plain, p, &h)) p = h.body + h.length;
    // The top byte is widened to unsigned first, since 0x80 or more shifted by 24 does not fit a
    // signed int.
    const uint32_t length = plain[4] | plain[5] << 8 | plain[6] << 16 | static_cast<uint32_t>(plain[7]) << 24;
    // Both must hold: the tags end exactly at the last byte, and the header's length field was
    // brought up to date.
    if (p == plain.size() && length == plain.size()) ++whole;
  }
  ASSERT_GT(structural, 500);
  EXPECT_GT(whole, structural * 3 / 4);
  EXPECT_GT(different.size(), static_cast<size_t>(structural / 2));
}

TEST(FuzzMutator, CrossOverPutsTheOtherInputsRecordsIn) {
  const Bytes a = {2, 0x07, 0};  // Stop, End
  const Bytes b = InputOf(Layout::kActions);
  const std::string mark = "donor-unique";
  int found = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    Bytes out(a.size() + 256);
    const size_t n = fuzzmut::CrossOver(Layout::kActions, a.data(), a.size(), b.data(), b.size(), out.data(),
                                        out.size(), seed, FlipOne);
    // Checked before the resize, which would otherwise pad the output with zeros and hide the
    // overrun.
    ASSERT_LE(n, out.size());
    out.resize(n);
    if (std::search(out.begin(), out.end(), mark.begin(), mark.end()) != out.end()) ++found;
  }
  // The seed decides what is taken from the other input, so one hit in 300 is enough; the three
  // bytes of a cannot hold the mark.
  EXPECT_GT(found, 0);
}

}  // namespace
