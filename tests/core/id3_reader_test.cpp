// The ID3v2 reader over tags built byte by byte: refused headers, frames of
// each kind and text encoding, skipped frames, compression and
// unsynchronisation.
#include "player/core/sound/id3_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_allocator.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<std::pair<std::string, std::string>>;

// Byte by byte: GCC's bounds warning misreads range inserts into small
// vectors.
void Append(Bytes* out, const Bytes& more) {
  for (uint8_t b : more) out->push_back(b);
}

// Four bytes of seven bits each, high bit clear, so the largest size is 2^28 - 1. For example 200
// is written as 00 00 01 48.
void PutSyncsafe(Bytes* out, uint32_t n) {
  for (int shift = 21; shift >= 0; shift -= 7) out->push_back(static_cast<uint8_t>((n >> shift) & 0x7F));
}

void PutBig(Bytes* out, uint32_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(n >> shift));
}

// The size counts the body without the ten header bytes, and only version 4 writes it syncsafe.
// Below 128 both forms give the same bytes, so mixing them up would show only with longer bodies.
Bytes Frame(int version, const std::string& id, const Bytes& body, uint8_t status = 0,
            uint8_t format = 0) {
  Bytes out(id.begin(), id.end());
  if (version == 4) {
    PutSyncsafe(&out, static_cast<uint32_t>(body.size()));
  } else {
    PutBig(&out, static_cast<uint32_t>(body.size()));
  }
  out.push_back(status);
  out.push_back(format);
  Append(&out, body);
  return out;
}

// Ten header bytes, then the frames. The size is syncsafe in both versions and leaves out the
// header, so Tag(3, {}) is ten bytes long and announces 0.
Bytes Tag(int version, const std::vector<Bytes>& frames, uint8_t flags = 0) {
  Bytes body;
  for (const Bytes& f : frames) Append(&body, f);
  Bytes out = {'I', 'D', '3', static_cast<uint8_t>(version), 0, flags};
  PutSyncsafe(&out, static_cast<uint32_t>(body.size()));
  Append(&out, body);
  return out;
}

// The leading byte names the encoding: 0 is ISO-8859-1, 1 is UTF-16 with a byte order mark, 2 is
// big-endian UTF-16 without one, 3 is UTF-8.
Bytes Text(uint8_t encoding, const Bytes& bytes) {
  Bytes out = {encoding};
  Append(&out, bytes);
  return out;
}

Bytes Latin(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An empty result means a refused or incomplete header as well as a tag without text frames. Each
// id and text is copied into strings before the next call replaces the pointers. The allocator is
// declared first so that it outlives the reader.
Frames ReadAll(const Bytes& tag) {
  TestAllocator allocator;
  Id3Reader reader;
  Frames out;
  if (reader.ReadHeader(tag.data(), static_cast<int32_t>(tag.size())) <= 0) return out;
  const char* id = nullptr;
  const char* text = nullptr;
  while (reader.NextTextFrame(&allocator, &id, &text) == 1) out.emplace_back(id, text);
  return out;
}

// A refused header gives -1, while 0 means a good header whose tag is not all there yet. Otherwise
// the result is the length of the whole tag: for "good" 10 header bytes plus a 13-byte frame make
// 23, and passing 22 gives 0.
TEST(Id3Reader, HeadersOfOtherVersionsOrFlagsAreRefused) {
  struct Case {
    const char* name;
    Bytes tag;
    int32_t length;  // -1: the whole tag
    int32_t want;
  };
  Bytes v2 = Tag(3, {});
  // Byte 3 of the header is the major version.
  v2[3] = 2;
  Bytes v5 = Tag(4, {});
  v5[3] = 5;
  Bytes flag20 = Tag(4, {}, 0x20);
  Bytes other = Tag(3, {});
  other[0] = 'X';
  const Bytes good = Tag(3, {Frame(3, "TIT2", Text(0, Latin("Hi")))});
  const Case cases[] = {
      {"version 2", v2, -1, -1},
      {"version 5", v5, -1, -1},
      {"flag 0x20", flag20, -1, -1},
      {"not ID3", other, -1, -1},
      {"too short for a header", good, 9, -1},
      {"size beyond the data", good, static_cast<int32_t>(good.size()) - 1, 0},
      {"whole", good, -1, static_cast<int32_t>(good.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Id3Reader reader;
    const int32_t n = c.length < 0 ? static_cast<int32_t>(c.tag.size()) : c.length;
    EXPECT_EQ(c.want, reader.ReadHeader(c.tag.data(), n));
  }
}

TEST(Id3Reader, TextFramesOfEachEncodingBecomeUtf8) {
  const Bytes hi_le = {0xFF, 0xFE, 'H', 0, 'i', 0, 0, 0};
  const Bytes hi_be = {0xFE, 0xFF, 0, 'H', 0, 'i', 0, 0};
  // A surrogate pair, D83D DE00, which must be joined into U+1F600 and written as the four bytes
  // F0 9F 98 80 rather than converted half by half.
  const Bytes smile = {0xD8, 0x3D, 0xDE, 0x00};
  // Has no terminator, so the frame's size alone ends the text.
  const Bytes e_acute = {'c', 'a', 'f', 0xE9};
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    const Bytes tag = Tag(version, {Frame(version, "TIT2", Text(1, hi_le)),
                                    Frame(version, "TPE1", Text(1, hi_be)),
                                    Frame(version, "TALB", Text(2, smile)),
                                    Frame(version, "TCON", Text(0, e_acute)),
                                    Frame(version, "TYER", Text(3, Latin("2026")))});
    EXPECT_EQ(ReadAll(tag), (Frames{{"TIT2", "Hi"},
                                    {"TPE1", "Hi"},
                                    {"TALB", "\xF0\x9F\x98\x80"},
                                    {"TCON", "caf\xC3\xA9"},
                                    {"TYER", "2026"}}));
  }
}

TEST(Id3Reader, TwoStringFramesGiveTheirValueAndOtherFramesAreSkipped) {
  // A COMM body has a three-letter language after the encoding byte, then a description and the
  // value with a zero between them. The length 3 is passed because the string would otherwise stop
  // at that zero.
  Bytes comm = Text(0, Latin("eng"));
  for (uint8_t b : Latin(std::string("d\0c", 3))) comm.push_back(b);
  Bytes txxx = Text(0, Latin(std::string("desc\0value", 10)));
  // WXXX: a UTF-16 description, then the URL always in ISO-8859-1.
  Bytes wxxx = Text(1, {0xFF, 0xFE, 'u', 0, 0, 0});
  for (uint8_t b : Latin("http://x/")) wxxx.push_back(b);
  // The frames left out are a plain URL frame, a picture, an encrypted one (format 0x40), one with
  // a reserved status bit and one with encoding 9. TPE1 stands last to show that the reader steps
  // over each of them and goes on.
  const Bytes tag = Tag(3, {Frame(3, "COMM", comm),
                            Frame(3, "WOAR", Latin("http://letter/")),
                            Frame(3, "TXXX", txxx),
                            Frame(3, "APIC", Bytes(20, 7)),
                            Frame(3, "WXXX", wxxx),
                            Frame(3, "TIT2", Text(0, Latin("encrypted")), 0, 0x40),
                            Frame(3, "TIT2", Text(0, Latin("reserved")), 0x01, 0),
                            Frame(3, "TIT2", Text(9, Latin("bad encoding"))),
                            Frame(3, "TPE1", Text(0, Latin("last")))});
  EXPECT_EQ(ReadAll(tag), (Frames{{"COMM", "c"},
                                  {"TXXX", "value"},
                                  {"WXXX", "http://x/"},
                                  {"TPE1", "last"}}));
}

TEST(Id3Reader, CompressedFramesInflateToTheirAnnouncedSize) {
  const Bytes text = Text(0, Latin("packed text"));
  // compress needs room for the worst case and then stores the real length in packed_size, to
  // which the buffer is cut.
  Bytes packed(compressBound(text.size()));
  uLongf packed_size = packed.size();
  ASSERT_EQ(Z_OK, compress(packed.data(), &packed_size, text.data(), text.size()));
  packed.resize(packed_size);
  // Version 3: the uncompressed size leads the data.
  Bytes v3 = {0, 0, 0, static_cast<uint8_t>(text.size())};
  Append(&v3, packed);
  // Announces 13 bytes where the data inflates to 12.
  Bytes wrong = {0, 0, 0, static_cast<uint8_t>(text.size() + 1)};
  Append(&wrong, packed);
  // Version 4: a data length indicator, then the compressed bytes.
  Bytes v4;
  PutSyncsafe(&v4, static_cast<uint32_t>(text.size()));
  Append(&v4, packed);
  EXPECT_EQ(ReadAll(Tag(3, {Frame(3, "TIT2", v3, 0, 0x80)})), (Frames{{"TIT2", "packed text"}}));
  // Format 0x09 is two flags in version 4: 0x08 for compression and 0x01 for the data length
  // indicator.
  EXPECT_EQ(ReadAll(Tag(4, {Frame(4, "TIT2", v4, 0, 0x09)})), (Frames{{"TIT2", "packed text"}}));
  // A frame whose size does not match ends the iteration instead of being skipped, so the sound
  // TPE1 after it is not returned either.
  EXPECT_EQ(ReadAll(Tag(3, {Frame(3, "TIT2", wrong, 0, 0x80), Frame(3, "TPE1", Text(0, Latin("x")))})),
            Frames{});
  // An announced size beyond the ceiling allocates nothing and ends.
  Bytes huge = {0x7F, 0, 0, 0};
  Append(&huge, packed);
  EXPECT_EQ(ReadAll(Tag(3, {Frame(3, "TIT2", huge, 0, 0x80)})), Frames{});
}

TEST(Id3Reader, UnsynchronisationDropsTheZeroAfterFF) {
  Id3Reader reader;
  const Bytes raw = {'I', 'D', '3', 3, 0, 0x80, 0, 0, 0, 3, 0xFF, 0x00, 0xE0};
  ASSERT_EQ(13, reader.ReadHeader(raw.data(), static_cast<int32_t>(raw.size())));
  uint8_t out[3] = {0, 0, 0};
  // Three raw bytes read, two produced.
  EXPECT_EQ(2, reader.ReadBytes(3, out, true));
  EXPECT_EQ(0xFF, out[0]);
  EXPECT_EQ(0xE0, out[1]);
  EXPECT_EQ(0, reader.ReadBytes(1, out, true)) << "the tag ended";

  // A whole unsynchronised tag: the frame's FF 00 pairs lose their zero.
  const Bytes body = {'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 0, 'a', 0xFF, 0x00, 'b'};
  Bytes tag = {'I', 'D', '3', 3, 0, 0x80};
  PutSyncsafe(&tag, static_cast<uint32_t>(body.size()));
  Append(&tag, body);
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xBF escape.
  EXPECT_EQ(ReadAll(tag), (Frames{{"TIT2", "a\xC3\xBF" "b"}}));
}

TEST(Id3Reader, AFrameLongerThanItsTagEndsTheIteration) {
  // The patched index is the last size byte of the second frame: 10 for the tag header, 10 + 3 for
  // the first frame, 7 into the next header. The frame then claims 64 bytes where 4 are left, and
  // the frame before it is still returned.
  Bytes tag = Tag(3, {Frame(3, "TIT2", Text(0, Latin("ok"))), Frame(3, "TPE1", Text(0, Latin("cut")))});
  // The second frame claims more than the tag holds.
  tag[10 + 10 + 3 + 7] = 0x40;
  EXPECT_EQ(ReadAll(tag), (Frames{{"TIT2", "ok"}}));
  // Every prefix of a tag is read safely.
  for (size_t n = 0; n < tag.size(); ++n) {
    // Copied to exactly n bytes, so that reading too far leaves the buffer instead of finding the
    // rest of the tag. The first pass hands over an empty vector, whose data() may be null.
    Bytes cut(tag.begin(), tag.begin() + static_cast<long>(n));
    ReadAll(cut);
  }
}

TEST(Id3Reader, TrailingWhiteSpaceIsTrimmed) {
  // The text is shortened in place, so it has to be an array and not a literal.
  char text[] = "name \t\r\n ";
  TrimTrailingSpace(text);
  EXPECT_STREQ("name", text);
  // With nothing but white space the trimming has to stop at the first character and leave an
  // empty string.
  char blank[] = " \t";
  TrimTrailingSpace(blank);
  EXPECT_STREQ("", blank);
}

}  // namespace
