/*
 * Walks the frames of an ID3v2 tag and hands out the text ones as UTF-8. ReadHeader must run
 * first: it checks the ten header bytes and sets the position, tag end, version and
 * unsynchronisation state that the later reads share. Each NextTextFrame call then goes on from
 * that position, skips frames it can't deliver, undoes unsynchronisation and compression, and
 * decodes the body into one buffer that the reader owns and reuses. Bytes are taken through
 * ReadBytes, which keeps the position inside both tag and data.
 */
#include "player/core/sound/id3_reader.h"

#include <cstring>

#include "player/runtime/allocator.h"
#include "player/runtime/inflate_stream.h"

namespace {

constexpr int32_t kHeaderBytes = 10;
constexpr uint8_t kFlagUnsync = 0x80;
constexpr uint8_t kFlagExtended = 0x40;
constexpr uint8_t kFlagFooter = 0x10;
// Reserved frame flag bits (status << 8 | format).
constexpr uint32_t kReservedV4 = 0x8FB0;
// The bits left clear are the ones NextTextFrame handles: 0x80, 0x40 and 0x20 of the format byte
// here, 0x4F of it in version 4. A new format bit needs both its mask and its branch there
// changed.
constexpr uint32_t kReservedV3 = 0x1F1F;

enum FrameKind { kSkip, kText, kComment, kTwoStrings };

FrameKind KindOf(const char* id) {
  if (!strcmp(id, "COMM")) return kComment;
  // Tested before the first letter, which would otherwise class these two as plain text and
  // deliver their first string instead of the second.
  if (!strcmp(id, "TXXX") || !strcmp(id, "WXXX")) return kTwoStrings;
  if (id[0] == 'T' || id[0] == 'W') return kText;
  return kSkip;
}

// zlib's data of exactly `size` bytes into a new block; null on any failure.
uint8_t* InflateFrame(Allocator* allocator, const uint8_t* in, int32_t n, int32_t size) {
  if (size <= 0 || size > Id3Reader::kMaxUncompressed || n <= 0) return nullptr;
  auto* out = static_cast<uint8_t*>(allocator->Alloc(static_cast<size_t>(size)));
  if (!out) return nullptr;
  InflateStream z;
  bool ok = z.Init();
  if (ok) {
    z.SetInput(in);
    z.SetInputLength(static_cast<uint32_t>(n));
    z.SetOutput(out);
    z.SetOutputLength(static_cast<uint32_t>(size));
    const int result = z.Inflate();
    // Z_OK can mean that the output block filled up before zlib reached the end of the stream, so
    // a full block alone does not prove the size. The probe below settles it.
    ok = (result == Z_STREAM_END || result == Z_OK) && z.GetTotalOut() == static_cast<uint64_t>(size);
    if (ok && result == Z_OK) {
      // More output than announced is a different size.
      uint8_t probe = 0;
      z.SetOutput(&probe);
      z.SetOutputLength(1);
      // With one spare byte offered, the stream must end without using it. A frame that announces
      // 100 bytes but holds 101 raises the total to 101 and is refused.
      ok = z.Inflate() == Z_STREAM_END && z.GetTotalOut() == static_cast<uint64_t>(size);
    }
  }
  if (!ok) {
    allocator->Free(out);
    return nullptr;
  }
  return out;
}

}  // namespace

Id3Reader::Id3Reader() = default;

Id3Reader::~Id3Reader() { FreeText(); }

// The block goes back to the allocator that made it, which may differ from the one passed to the
// current call. Capacity -1 makes the next frame allocate afresh.
void Id3Reader::FreeText() {
  if (text_ && text_allocator_) text_allocator_->Free(text_);
  text_ = nullptr;
  text_capacity_ = -1;
}

int32_t Id3Reader::ReadHeader(const uint8_t* data, int32_t length) {
  // Borrowed, not copied: the bytes must stay alive and unchanged while NextTextFrame is in use.
  data_ = data;
  length_ = length;
  position_ = 0;
  // Stays -1 when the header is refused, and NextTextFrame then returns 0 at once.
  end_ = -1;
  version_ = 4;
  unsynchronised_ = 0;
  last_byte_ = 0;
  if (!data || length < kHeaderBytes || memcmp(data, "ID3", 3) != 0) return -1;
  const uint8_t major = data[3];
  if (major != 3 && major != 4) return -1;
  const uint8_t flags = data[5];
  if (flags & ~(kFlagUnsync | kFlagExtended | kFlagFooter)) return -1;
  version_ = major;
  // The tag end bounds the reads below; until it is known, the data does.
  position_ = 6;
  end_ = kHeaderBytes;
  // Seven bits per byte: 00 00 02 01 is 2 * 128 + 1 = 257, which puts the tag end at 267. Four
  // such bytes stay below 2^28, so the sum fits an int32_t.
  const uint32_t size = ReadSyncsafe(4);
  end_ = static_cast<int32_t>(kHeaderBytes + size);
  if (length < end_) return 0;
  unsynchronised_ = (flags & kFlagUnsync) ? 1 : 0;
  if (flags & kFlagExtended) {
    const uint32_t extended = version_ == 4 ? ReadSyncsafe(4) : ReadBigEndian(4, unsynchronised_);
    // Added in 64 bits because a version 3 size can fill all 32. A size past the tag leaves the
    // position at the end, so no frames follow.
    const int64_t after = int64_t{position_} + extended;
    position_ = after > end_ ? end_ : static_cast<int32_t>(after);
  }
  return end_;
}

// `count` is in bytes of the tag, the result in bytes kept: FF 00 E0 read with unsync and a count
// of 3 gives FF E0 and returns 2. A null buffer just skips. last_byte_ outlives the call, so a
// pair split between two unsync reads is still recognised.
int32_t Id3Reader::ReadBytes(int32_t count, uint8_t* buffer, bool unsync) {
  int32_t produced = 0;
  const int32_t limit = end_ < length_ ? end_ : length_;
  for (int32_t i = 0; i < count && position_ < limit; ++i) {
    const uint8_t b = data_[position_++];
    // A zero after 0xFF was put in by the writer: dropped, still counted.
    if (unsync && b == 0 && last_byte_ == 0xFF) {
      last_byte_ = b;
      continue;
    }
    if (unsync) last_byte_ = b;
    if (buffer) buffer[produced] = b;
    ++produced;
  }
  return produced;
}

uint32_t Id3Reader::ReadSyncsafe(int32_t count) {
  uint32_t value = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t b = 0;
    // Read without unsync, since a syncsafe byte never reaches 0xFF. When the bytes run out, the
    // value so far is returned.
    if (ReadBytes(1, &b, false) != 1) break;
    value = value << 7 | (b & 0x7F);
  }
  return value;
}

uint32_t Id3Reader::ReadBigEndian(int32_t count, bool unsync) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (count > 4) count = 4;
  const int32_t n = ReadBytes(count, bytes, unsync);
  uint32_t value = 0;
  for (int32_t i = 0; i < n; ++i) value = value << 8 | bytes[i];
  return value;
}

// A high surrogate writes nothing and waits in pending_surrogate_ for the next call. D83D then
// DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600, written as F0 9F 98 80.
int32_t Id3Reader::PutUnit(uint32_t unit, uint8_t* out) {
  uint32_t code = unit;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pending_surrogate_ = static_cast<uint16_t>(unit);
    return 0;
  }
  if (pending_surrogate_) {
    const uint32_t high = pending_surrogate_;
    pending_surrogate_ = 0;
    // A high surrogate followed by anything but a low one is dropped together with that unit.
    if (unit < 0xDC00 || unit > 0xDFFF) return 0;
    code = ((high - 0xD800) << 10) + (unit - 0xDC00) + 0x10000;
  }
  if (code < 0x80) {
    out[0] = static_cast<uint8_t>(code);
    return 1;
  }
  int32_t n;
  if (code < 0x800) {
    n = 2;
  } else if (code < 0x10000) {
    n = 3;
  } else if (code < 0x200000) {
    n = 4;
  } else if (code < 0x4000000) {
    n = 5;
  } else {
    n = 6;
  }
  static const uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  // Filled from the back, six bits at a time; what remains of the code fits beside the lead byte's
  // length bits.
  for (int32_t i = n - 1; i > 0; --i) {
    out[i] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    code >>= 6;
  }
  out[0] = static_cast<uint8_t>(kLead[n] | code);
  return n;
}

const uint8_t* Id3Reader::DecodeText(uint8_t* out, const uint8_t* from, const uint8_t* to,
                                     int encoding) {
  uint8_t* w = out;
  pending_surrogate_ = 0;
  const uint8_t* p = from;
  switch (encoding) {
    case 0:
    case 3:
      while (p < to) {
        const uint8_t b = *p++;
        if (b == 0) break;
        if (encoding == 3 || b < 0x80) {
          *w++ = b;
        } else {
          // Latin-1 values equal their code points, so E9 becomes C3 A9.
          w += PutUnit(b, w);
        }
      }
      break;
    case 1:
    case 2: {
      bool little = false;
      // Without a byte order mark the units are read as big-endian. Each call looks for its own
      // mark, so the second string of a frame may carry one too.
      if (encoding == 1 && to - p >= 2) {
        if (p[0] == 0xFF && p[1] == 0xFE) {
          little = true;
          p += 2;
        } else if (p[0] == 0xFE && p[1] == 0xFF) {
          p += 2;
        }
      }
      while (to - p >= 2) {
        const uint32_t unit = little ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]);
        p += 2;
        if (unit == 0) break;
        w += PutUnit(unit, w);
      }
      break;
    }
    default:
      break;
  }
  *w = 0;
  return p;
}

int Id3Reader::NextTextFrame(Allocator* allocator, const char** id, const char** text) {
  if (!allocator || !data_ || end_ <= 0) return 0;
  while (position_ < end_) {
    const uint32_t code = ReadBigEndian(4, false);
    // Zero is the padding after the last frame, or no bytes left to read.
    if (code == 0) return 0;
    for (int i = 0; i < 4; ++i) frame_id_[i] = static_cast<char>(code >> (8 * (3 - i)));
    frame_id_[4] = 0;
    const uint32_t size = version_ == 4 ? ReadSyncsafe(4) : ReadBigEndian(4, unsynchronised_);
    // Also bounds the allocation below by the size of the tag.
    if (size > static_cast<uint32_t>(end_ - position_)) return 0;
    uint8_t flag_bytes[2] = {0, 0};
    ReadBytes(2, flag_bytes, false);
    const uint32_t flags = flag_bytes[0] << 8 | flag_bytes[1];
    const uint8_t format = flag_bytes[1];
    bool deliverable = (flags & (version_ == 4 ? kReservedV4 : kReservedV3)) == 0;
    // Signed, so that extra fields larger than the frame show up as a negative rest: size 3 with a
    // four-byte length field gives -1 and ends the iteration.
    int64_t n = size;
    bool unsync = unsynchronised_ != 0;
    bool compressed = false;
    int64_t uncompressed = 0;
    if (version_ == 4) {
      if (format & 0x40) n -= ReadBytes(1, nullptr, unsync);
      if (format & 0x04) {
        n -= ReadBytes(1, nullptr, unsync);
        // An encrypted frame can't be read, but its bytes are still passed over so that the next
        // frame is found.
        deliverable = false;
      }
      if (format & 0x02) unsync = true;
      if (format & 0x01) {
        uncompressed = ReadSyncsafe(4);
        n -= 4;
      }
      compressed = (format & 0x08) != 0;
    } else {
      if (format & 0x80) {
        uncompressed = ReadBigEndian(4, unsync);
        n -= 4;
        compressed = true;
      }
      if (format & 0x40) {
        n -= ReadBytes(1, nullptr, unsync);
        deliverable = false;
      }
      if (format & 0x20) n -= ReadBytes(1, nullptr, unsync);
    }
    if (n < 0) return 0;
    const FrameKind kind = KindOf(frame_id_);
    if (!deliverable || kind == kSkip) {
      ReadBytes(static_cast<int32_t>(n), nullptr, unsync);
      continue;
    }
    // The extra byte keeps the request above zero for an empty frame.
    auto* raw = static_cast<uint8_t*>(allocator->Alloc(static_cast<size_t>(n) + 1));
    if (!raw) return 0;
    int32_t got = ReadBytes(static_cast<int32_t>(n), raw, unsync);
    uint8_t* body = raw;
    if (compressed) {
      // The size comes from the data: capped before anything is allocated.
      const int32_t size =
          uncompressed > kMaxUncompressed ? -1 : static_cast<int32_t>(uncompressed);
      // A version 4 frame that is compressed but gives no length arrives here with size 0, which
      // InflateFrame refuses.
      body = InflateFrame(allocator, raw, got, size);
      allocator->Free(raw);
      if (!body) return 0;
      got = static_cast<int32_t>(uncompressed);
    }
    // Skips only this frame, whereas a failed inflate or allocation ends the iteration.
    if (got < 1 || body[0] > 3) {
      allocator->Free(body);
      continue;
    }
    const int encoding = body[0];
    const uint8_t* from = body + 1;
    const uint8_t* to = body + got;
    // COMM has a three-byte language code after the encoding byte. A shorter body decodes as empty
    // text.
    if (kind == kComment) from = to - from >= 3 ? from + 3 : to;
    // Each byte of text becomes at most six of UTF-8.
    const int64_t need = 6 * int64_t{got} + 2;
    if (text_capacity_ < need) {
      FreeText();
      text_ = static_cast<uint8_t*>(allocator->Alloc(static_cast<size_t>(need)));
      if (!text_) {
        allocator->Free(body);
        return 0;
      }
      text_allocator_ = allocator;
      text_capacity_ = static_cast<int32_t>(need);
    }
    const uint8_t* after = DecodeText(text_, from, to, encoding);
    if (kind == kComment || kind == kTwoStrings) {
      // The second string replaces the first.
      const int second = !strcmp(frame_id_, "WXXX") ? 0 : encoding;
      DecodeText(text_, after, to, second);
    }
    // Freed only now, because `from`, `to` and `after` point into it.
    allocator->Free(body);
    *id = frame_id_;
    *text = reinterpret_cast<const char*>(text_);
    return 1;
  }
  return 0;
}

void TrimTrailingSpace(char* text) {
  if (!text) return;
  size_t n = strlen(text);
  // The test of n comes first: text made only of spaces ends up empty, without reading before its
  // start.
  while (n > 0 && (text[n - 1] == '\t' || text[n - 1] == ' ' || text[n - 1] == '\n' ||
                   text[n - 1] == '\r')) {
    text[--n] = 0;
  }
}
