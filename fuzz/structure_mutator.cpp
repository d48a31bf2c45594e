/*
 * Changes fuzz inputs along their own structure, so that a mutated movie, action block or button
 * still mostly parses and reaches deeper code. Mutate and CrossOver are the entry points: each
 * reads the bytes into a model (movie, tag list, button, code), makes one change or splice there,
 * and writes the model back with lengths and offsets worked out anew. Faults are put in on purpose
 * through fields such as length_field and offset_fault. An input that does not read as its layout
 * falls back to the byte mutator that the caller passes in. Each call draws its choices from its
 * own seeded Random.
 */
#include "fuzz/structure_mutator.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "player/script/action_records.h"
#include "player/script/swf_reader.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"
#include "tests/support/swf_bytes.h"

namespace fuzzmut {

namespace {

using swftest::Bytes;

// Bounds on what is read into a model: an inflated movie, and the sprites
// and blocks nested in one.
constexpr size_t kMaxInflated = 1u << 20;
// Sprites are opened while the depth is below this, so with the top level at depth 0 four nested
// levels are read as tags. A sprite inside the fourth is changed as plain bytes, which bounds the
// recursion of MutateTags through MutateBody.
constexpr int kMaxDepth = 4;
// One input in kByteShare gets the byte mutation whole.
constexpr uint32_t kByteShare = 5;

// splitmix64: the same sequence for the same seed on every machine.
class Random {
 public:
  // The seed is mixed into a constant by xor, so seed 0 does not start from a zero state.
  explicit Random(unsigned seed) : state_(0x243F6A8885A308D3ull ^ seed) {}
  uint32_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  // Gives 0 for n == 0 without drawing, so callers may ask for an index into an empty range; they
  // must still not use that index. For other n the result is in 0 to n - 1.
  uint32_t Below(size_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  // True about once in n draws; OneIn(5) holds when the draw is divisible by 5.
  bool OneIn(uint32_t n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

// Reads little-endian. There is no bounds check, so the caller must know that at + 1 is inside b.
uint16_t GetU16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Keeps the low 16 bits of v and drops the rest. Callers rely on this for negative branch
// distances and for counts that wrap: -5 as a uint32_t is stored as FB FF.
void PutU16(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Values that sit on the edges of sizes, counts and ids.
uint32_t InterestingNumber(Random& rnd) {
  static const uint32_t kValues[] = {0,     1,      2,      3,          7,          8,
                                     15,    16,     63,     64,         127,        128,
                                     255,   256,    0x7FFF, 0x8000,     0xFFFF,     0x10000,
                                     16000, 0xFFFE, 1000,   0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  return kValues[rnd.Below(sizeof kValues / sizeof kValues[0])];
}

// A field near the one given: an edge value, or a small step from it.
uint32_t NearValue(Random& rnd, uint32_t v) {
  // The steps are 1 to 4 either way in unsigned arithmetic, so 0 less 1 wraps to 0xFFFFFFFF.
  // Callers cut the result to the width of their field.
  switch (rnd.Below(3)) {
    case 0:
      return InterestingNumber(rnd);
    case 1:
      return v + 1 + rnd.Below(4);
    default:
      return v - 1 - rnd.Below(4);
  }
}

// The byte mutation of part of an input, which may grow to max_size.
void MutateBytes(Bytes* b, size_t max_size, ByteMutator bytes, Random& rnd) {
  // With no room at all the bytes are left as they are, not emptied.
  if (max_size == 0) return;
  // An empty buffer gets one random byte and the mutator is not called, so the mutator is not
  // handed an empty input.
  if (b->empty()) {
    b->push_back(static_cast<uint8_t>(rnd.Next()));
    return;
  }
  // The mutator works in place and may grow its input up to max_size, so the vector is first made
  // that large and then cut to the size returned. A buffer already longer than max_size loses its
  // end: of 50 bytes with a max_size of 40, only the first 40 are passed on and kept.
  const size_t size = std::min(b->size(), max_size);
  b->resize(std::max(b->size(), max_size));
  b->resize(bytes(b->data(), size, max_size));
}

// ---- action code ----

struct Record {
  // One action. Between ReadCode and WriteCode its jumps and block sizes are held as record
  // indexes in ends, not as byte distances, so records can be added, removed or resized without
  // breaking them. The bytes of those fields in payload are stale until WriteCode fills them in.
  uint8_t op = 0;
  Bytes payload;
  // A length written other than the payload's (a framing fault), or -1.
  int32_t length_field = -1;
  // The records that a branch goes to and that size fields end before, as
  // indexes (the record count: the end of the code), or -1: the field is
  // written as it stands.
  int32_t ends[3] = {-1, -1, -1};
};

// WriteCode puts the tail back after the records untouched. An index equal to the record count
// therefore means the first byte of the tail, or the end of the code when there is none.
struct Code {
  std::vector<Record> records;
  Bytes tail;  // bytes after the last whole record
};

// In SWF action code an opcode with the top bit set is followed by a u16 length and a payload; a
// lower one is a single byte.
bool HasLength(uint8_t op) { return op >= 0x80; }
bool IsBranch(uint8_t op) { return op == swftest::kActionJump || op == swftest::kActionIf; }

// Where a record's u16 size fields stand in its payload. A branch has one,
// counted from the record's end; a function or with block one, from the
// record's end; a try block three, each from where the one before ends.
int SizeFields(const Record& r, size_t pos[3]) {
  // Positions are worked out from the opcode and payload on each call and not stored, because a
  // mutation may have changed either since the code was read. A payload that does not parse gives
  // 0 fields, and the readers and writers then leave its bytes alone.
  const Bytes& p = r.payload;
  switch (r.op) {
    case swftest::kActionJump:
    case swftest::kActionIf:
    case swftest::kActionWith:
      if (p.size() < 2) return 0;
      pos[0] = 0;
      return 1;
    case swftest::kActionTry: {
      TryPayload t;
      // The positions below are fixed: one flags byte, then three u16 sizes at 1, 3 and 5. The
      // parse only checks that the payload is whole enough to hold them.
      if (!ReadTryPayload(p.data(), 0, static_cast<int32_t>(p.size()), &t)) return 0;
      pos[0] = 1;
      pos[1] = 3;
      pos[2] = 5;
      return 3;
    }
    case swftest::kActionDefineFunction:
    case swftest::kActionDefineFunction2: {
      const bool two = r.op == swftest::kActionDefineFunction2;
      SwfReader reader;
      reader.AttachBuffer(nullptr, p.data(), static_cast<int32_t>(p.size()));
      // The size field stands last, after strings of unknown length, so the name and each
      // parameter have to be walked to find it. DefineFunction2 also has a register count and
      // flags before the parameters, and a register byte before each name.
      if (!reader.SkipStringChecked()) return 0;
      const uint16_t params = reader.ReadU16();
      if (two) {
        reader.ReadU8();
        reader.ReadU16();
      }
      for (uint32_t i = 0; i < params && reader.Ok(); ++i) {
        if (two) reader.ReadU8();
        if (!reader.SkipStringChecked()) return 0;
      }
      // The position is taken before the read, and the read then shows whether two bytes are
      // really there. Without that check GetU16 and PutU16 could go past the payload.
      const int32_t at = reader.Position();
      reader.ReadU16();
      if (!reader.Ok()) return 0;
      pos[0] = static_cast<size_t>(at);
      return 1;
    }
    default:
      return 0;
  }
}

// Works in two passes: the first splits the bytes into records and notes where each starts, the
// second turns byte distances into record indexes. The second needs all starts known, since a
// branch may go forward. An end action does not stop the reading; it becomes a record like the
// others.
void ReadCode(const uint8_t* data, size_t size, Code* out) {
  out->records.clear();
  out->tail.clear();
  SwfReader r;
  r.AttachBuffer(nullptr, data, static_cast<int32_t>(size));
  std::vector<int64_t> starts;
  // The offset just after the last whole record. It stays at the start of a record that turns out
  // to be cut short, so it is also where the tail begins.
  int64_t parsed_end = 0;
  while (static_cast<size_t>(r.Position()) < size) {
    const int64_t start = r.Position();
    Record rec;
    rec.op = r.ReadU8();
    if (HasLength(rec.op)) {
      const uint16_t length = r.ReadU16();
      // A header or payload that runs past the data ends the parse. Everything from this record's
      // opcode on goes to the tail, so no input byte is lost.
      if (!r.Ok() || static_cast<size_t>(r.Position()) + length > size) {
        out->tail.assign(data + start, data + size);
        break;
      }
      rec.payload.assign(data + r.Position(), data + r.Position() + length);
      r.Skip(length);
    }
    starts.push_back(start);
    out->records.push_back(std::move(rec));
    parsed_end = r.Position();
  }
  const int32_t count = static_cast<int32_t>(out->records.size());
  // Gives the index of the record that starts exactly at offset, the count for the end of the
  // records, or -1 for an offset inside a record or outside the code. The binary search depends on
  // starts being in rising order, which reading front to back ensures.
  auto index_of = [&](int64_t offset) -> int32_t {
    if (offset == parsed_end) return count;
    auto it = std::lower_bound(starts.begin(), starts.end(), offset);
    return it != starts.end() && *it == offset ? static_cast<int32_t>(it - starts.begin()) : -1;
  };
  for (int32_t i = 0; i < count; ++i) {
    Record& rec = out->records[i];
    size_t pos[3];
    const int n = SizeFields(rec, pos);
    const int64_t end = i + 1 < count ? starts[i + 1] : parsed_end;
    if (IsBranch(rec.op)) {
      // Branch distances are signed, so a loop's jump can go back. A record that starts at 20 and
      // is 5 bytes long with the field 0xFFEC (-20) gives offset 5.
      if (n == 1) rec.ends[0] = index_of(end + static_cast<int16_t>(GetU16(rec.payload, pos[0])));
      continue;
    }
    // Block sizes are unsigned and chained. For a try that ends at 10 with sizes 4, 6 and 3, the
    // ends are the records at 14, 20 and 23.
    int64_t at = end;
    for (int k = 0; k < n; ++k) {
      at += GetU16(rec.payload, pos[k]);
      rec.ends[k] = index_of(at);
      // Once one end falls off a record boundary the later ones stay -1 too, and WriteCode leaves
      // those fields with their old bytes.
      if (rec.ends[k] < 0) break;
    }
  }
}

// Lays out all records first and then writes them, because a forward branch needs the offset of a
// record not yet written. Size fields are patched in a copy of the payload, so the model is not
// changed.
Bytes WriteCode(const Code& c) {
  const size_t n = c.records.size();
  std::vector<int64_t> at(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const Record& r = c.records[i];
    // One opcode byte, plus two length bytes and the payload when the opcode has them. The true
    // payload size counts here even when length_field lies, so a framing fault does not move the
    // branch targets.
    at[i + 1] = at[i] + 1 + (HasLength(r.op) ? 2 + static_cast<int64_t>(r.payload.size()) : 0);
  }
  auto offset_of = [&](int32_t index) -> int64_t {
    // An index past the last record is taken as the end of the records.
    return index < 0 ? -1 : at[std::min(static_cast<size_t>(index), n)];
  };
  swftest::Writer w;
  Bytes payload;
  for (size_t i = 0; i < n; ++i) {
    const Record& r = c.records[i];
    w.U8(r.op);
    if (!HasLength(r.op)) continue;
    payload = r.payload;
    size_t pos[3];
    const int fields = SizeFields(r, pos);
    const int64_t end = at[i + 1];
    if (IsBranch(r.op)) {
      const int64_t target = offset_of(r.ends[0]);
      // A target that cannot be reached with a signed 16-bit distance leaves the field as it
      // stands. Distances count from the record's end: a jump at offset 0 is 5 bytes long, so to
      // go to itself it holds -5.
      if (fields == 1 && target >= 0 && target - end >= INT16_MIN && target - end <= INT16_MAX) {
        PutU16(&payload, pos[0], static_cast<uint32_t>(target - end));
      }
    } else {
      int64_t from = end;
      for (int k = 0; k < fields; ++k) {
        const int64_t to = offset_of(r.ends[k]);
        // Covers an unknown end (-1), a block that would end before it starts, which an unsigned
        // size cannot express, and one that is too long. The fields after it are measured from
        // this end, so they are left alone as well.
        if (to < from || to - from > 0xFFFF) break;
        PutU16(&payload, pos[k], static_cast<uint32_t>(to - from));
        from = to;
      }
    }
    // Only the written number is false under a framing fault; the whole payload still follows, so
    // a reader that trusts the number loses its place in the records after it.
    w.U16(r.length_field >= 0 ? static_cast<uint32_t>(r.length_field)
                              : static_cast<uint32_t>(payload.size()));
    w.Append(payload);
  }
  w.Append(c.tail);
  return w.Take();
}

// Records that point past i point one further on for each record put in
// before them (or one nearer for each taken out).
void ShiftEnds(Record* r, int32_t from, int32_t by) {
  for (int32_t& e : r->ends) {
    // An end equal to from stays put. After an insert it then points at the first new record, and
    // after an erase at the record that moved into the gap. The lower bound keeps an end from
    // passing the place of the change.
    if (e > from) e = std::max<int32_t>(e + by, from);
  }
}

void EraseRecord(Code* c, size_t i) {
  c->records.erase(c->records.begin() + static_cast<ptrdiff_t>(i));
  // Erasing record 2 turns an end of 5 into 4 and leaves an end of 2, which now means the former
  // record 3. The -1 marks are never above i, so they are kept.
  for (Record& r : c->records) ShiftEnds(&r, static_cast<int32_t>(i), -1);
}

// Puts records in before index i. Their ends count from their own first
// record when `relative` (a piece of other code), else from this code's.
void InsertRecords(Code* c, size_t i, std::vector<Record> recs, bool relative) {
  const int32_t m = static_cast<int32_t>(recs.size());
  const int32_t at = static_cast<int32_t>(i);
  for (Record& r : c->records) ShiftEnds(&r, at, m);
  for (Record& r : recs) {
    for (int32_t& e : r.ends) {
      if (e < 0) continue;
      if (relative) {
        // With three records put in at 4, a relative end of 3 becomes 7, the record just after the
        // piece. A copied record from the same code has its end of 6 moved to 9 instead, like the
        // ends around it.
        e += at;
      } else if (e > at) {
        e += m;
      }
    }
  }
  c->records.insert(c->records.begin() + static_cast<ptrdiff_t>(i), recs.begin(), recs.end());
}

// Pieces of code written with the assembler, put into code as they are.
const std::vector<Code>& Snippets() {
  // Built once, on first use, and shared by all later calls; callers copy the records out and must
  // not hold on to changes in them.
  static const std::vector<Code> snippets = [] {
    std::vector<swftest::Actions> list(16);
    list[0].Push("x", 1).SetVariable();
    list[1].Push("x").GetVariable().Trace();
    list[2].Push(0, "Object").NewObject().StoreRegister(1).Pop();
    list[3].Push("clip").GetVariable().Push("_x", 5).SetMember();
    list[4].DefineFunction2({"f", {{1, "a"}, {0, "b"}}, swftest::kPreloadThis, -1},
                            [](swftest::Actions& a) { a.Push(swftest::Reg{1}).Return(); });
    list[5].Push(1, 2, "f").CallFunction().Pop();
    list[6].DefineFunction("g", {"p"}, [](swftest::Actions& a) { a.Push("p").GetVariable().Return(); });
    list[7].Push("clip").GetVariable().With([](swftest::Actions& a) { a.Push("_y", 9).SetVariable(); });
    list[8].TryCatchFinally(
        "e", [](swftest::Actions& a) { a.Push("boom").Throw(); },
        [](swftest::Actions& a) { a.Push("e").GetVariable().Trace(); },
        [](swftest::Actions& a) { a.Push("done").Trace(); });
    list[9].ConstantPool({"a", "prototype", "__proto__", "_root", "clip"}).Push(swftest::Const{3}).GetVariable().Pop();
    list[10].CountedLoop(2, 3, [](swftest::Actions& a) { a.Push(swftest::Reg{2}).Trace(); });
    list[11].Push("clip", "copy", 5).CloneSprite().Push("copy").RemoveSprite();
    list[12].GotoFrame(1).Play().Push("clip").SetTarget2().Stop().Push("").SetTarget2();
    list[13].Push(0, "Array").NewObject().Push("length").GetMember().Trace();
    list[14].Push("_root", "clip").GetVariable().Enumerate2().Pop();
    list[15].GetURL("fscommand:quit", "").Push("u", "_level1").GetURL2(swftest::kSendGet);
    std::vector<Code> out(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      // NoEnd leaves out the closing end action, so a piece put into the middle of other code does
      // not stop it there. Reading the bytes back gives ends that count from the piece's own first
      // record, as InsertRecords expects with relative set.
      const Bytes code = list[i].NoEnd().Assemble();
      ReadCode(code.data(), code.size(), &out[i]);
    }
    return out;
  }();
  return snippets;
}

// Push values that meet the conversions' and lookups' edge cases.
swftest::PushValue InterestingPush(Random& rnd) {
  static const char* const kNames[] = {"",          "x",          "clip",      "_root",  "_global",
                                       "_parent",   "this",       "__proto__", "prototype",
                                       "constructor", "__constructor__", "length", "toString",
                                       "valueOf",   "Object",     "Array",     "String", "Function",
                                       "MovieClip", "_level0",    "/",         ":",      "..",
                                       "_x",        "addProperty", "watch",    "super",  "0x1F",
                                       "1e400",     "-0",         " 12 ",      "NaN",    "Infinity"};
  // Strings take two of the ten shares, as they serve both as names to look up and as text to
  // convert.
  switch (rnd.Below(10)) {
    case 0:
    case 1:
      return swftest::PushValue(kNames[rnd.Below(sizeof kNames / sizeof kNames[0])]);
    case 2:
      return swftest::PushValue(static_cast<int32_t>(InterestingNumber(rnd)));
    case 3: {
      static const double kDoubles[] = {0.5, -0.0, 1e300, -1e-300, 4294967296.0, 2147483648.0, -2147483649.0};
      switch (rnd.Below(4)) {
        case 0:
          return swftest::PushValue(std::numeric_limits<double>::quiet_NaN());
        case 1:
          return swftest::PushValue(rnd.OneIn(2) ? HUGE_VAL : -HUGE_VAL);
        default:
          return swftest::PushValue(kDoubles[rnd.Below(sizeof kDoubles / sizeof kDoubles[0])]);
      }
    }
    case 4:
      // Dividing a random 32-bit integer by 65536 gives values from -32768 to just under 32768,
      // mostly with a fraction.
      return swftest::PushValue(static_cast<float>(static_cast<int32_t>(rnd.Next()) / 65536.0));
    case 5:
      // Three times in four a register from 0 to 4, where a value is likely to have been stored;
      // else any byte, to reach numbers beyond the registers in use. Constant indexes below follow
      // the same plan with 0 to 5.
      return swftest::PushValue(swftest::Reg{static_cast<uint8_t>(rnd.OneIn(4) ? rnd.Next() : rnd.Below(5))});
    case 6:
      return swftest::PushValue(swftest::Const16{static_cast<uint16_t>(rnd.OneIn(4) ? rnd.Next() : rnd.Below(6))});
    case 7:
      return swftest::PushValue(rnd.OneIn(2));
    case 8:
      return rnd.OneIn(2) ? swftest::PushValue(swftest::Null{}) : swftest::PushValue(swftest::Undefined{});
    default:
      // A random type byte with no value bytes of its own, so that what follows in the payload may
      // be taken as its value.
      return swftest::PushValue(swftest::RawPush{static_cast<uint8_t>(rnd.Next()), Bytes{}});
  }
}

Bytes EncodePush(const swftest::PushValue& v) {
  swftest::Writer w;
  v.Write(w);
  return w.Take();
}

// The spans [start, end) of a Push payload's entries; false when the last
// runs past the payload.
bool PushEntries(const Bytes& p, std::vector<std::pair<size_t, size_t>>* out) {
  // Spans found before a broken entry stay in out when false is returned, and MutatePush goes on
  // with those.
  out->clear();
  int32_t pos = 0;
  const int32_t end = static_cast<int32_t>(p.size());
  while (pos < end) {
    const int32_t start = pos;
    PushEntry e;
    if (!ReadPushEntry(p.data(), &pos, end, &e)) return false;
    out->emplace_back(static_cast<size_t>(start), static_cast<size_t>(pos));
  }
  return true;
}

void MutatePush(Record* r, Random& rnd) {
  std::vector<std::pair<size_t, size_t>> entries;
  PushEntries(r->payload, &entries);
  const Bytes value = EncodePush(InterestingPush(rnd));
  // With no readable entry the value goes to the front of the payload, where a reader meets it
  // before the bytes that failed.
  if (entries.empty() || rnd.OneIn(4)) {
    // A value more, at an entry boundary.
    const size_t at = entries.empty() ? 0 : entries[rnd.Below(entries.size())].first;
    r->payload.insert(r->payload.begin() + static_cast<ptrdiff_t>(at), value.begin(), value.end());
    return;
  }
  const auto& e = entries[rnd.Below(entries.size())];
  auto first = r->payload.begin() + static_cast<ptrdiff_t>(e.first);
  auto last = r->payload.begin() + static_cast<ptrdiff_t>(e.second);
  // The only entry is not removed, so this branch does not empty a Push.
  if (entries.size() > 1 && rnd.OneIn(5)) {
    r->payload.erase(first, last);
  } else if (rnd.OneIn(6)) {
    *first = static_cast<uint8_t>(rnd.Below(12));  // another type over the same bytes
  } else {
    // The insert takes the iterator that erase returns, since first and last are no longer valid
    // after the erase. The new value may have another length; WriteCode sets the record's length
    // from the payload.
    r->payload.insert(r->payload.erase(first, last), value.begin(), value.end());
  }
}

// The strings of a constant pool: changed, added or dropped with the count
// kept, or the count itself changed.
void MutateConstantPool(Record* r, Random& rnd) {
  Bytes& p = r->payload;
  // Too short to hold the u16 count, so it becomes a whole pool with count 1 and the string "x".
  if (p.size() < 2) {
    p = {1, 0, 'x', 0};
    return;
  }
  // Changes the count alone, so that it disagrees with the strings that follow.
  if (rnd.OneIn(5)) {
    PutU16(&p, 0, NearValue(rnd, GetU16(p, 0)));
    return;
  }
  // Finds the strings by their zero bytes and not by the count, so strings beyond a count that is
  // too low can be picked as well. The payload 2, 0, 'a', 0, 'b', 0 gives starts 2 and 4.
  std::vector<size_t> starts;
  for (size_t i = 2; i < p.size();) {
    starts.push_back(i);
    while (i < p.size() && p[i] != 0) ++i;
    ++i;
  }
  const Bytes name = EncodePush(InterestingPush(rnd));
  Bytes text;
  // An encoded string push is a type byte followed by the text and its zero byte, so dropping the
  // first byte leaves just what a pool entry needs. Other kinds of value fall to the short made-up
  // name below.
  if (!name.empty() && name[0] == swftest::kPushString) text.assign(name.begin() + 1, name.end());
  if (text.empty()) text = {'k', static_cast<uint8_t>('0' + rnd.Below(10)), 0};
  const uint16_t count = GetU16(p, 0);
  const size_t at = starts.empty() ? p.size() : starts[rnd.Below(starts.size())];
  size_t end = at;
  while (end < p.size() && p[end] != 0) ++end;
  // Takes the closing zero byte in with the string, but stops at the payload's end when the last
  // string has none.
  end = std::min(end + 1, p.size());
  switch (rnd.Below(3)) {
    case 0:  // add
      // The new string goes in before the picked one, so constants from there on move up by one
      // index and code that uses them by number now gets other names.
      p.insert(p.begin() + static_cast<ptrdiff_t>(at), text.begin(), text.end());
      PutU16(&p, 0, count + 1u);
      break;
    case 1:  // drop
      if (at < p.size()) {
        p.erase(p.begin() + static_cast<ptrdiff_t>(at), p.begin() + static_cast<ptrdiff_t>(end));
        // The count drops only when a string was really removed; with no string to pick, at is the
        // payload's end and nothing changes.
        PutU16(&p, 0, count - 1u);
      }
      break;
    default:  // replace
      p.insert(p.erase(p.begin() + static_cast<ptrdiff_t>(at), p.begin() + static_cast<ptrdiff_t>(end)),
               text.begin(), text.end());
      break;
  }
}

// One operand of a record: by what the record holds.
void MutateOperand(Code* c, size_t i, Random& rnd, size_t max_size, ByteMutator bytes) {
  // Half the time a record with size fields has one of them moved. Otherwise the opcode decides
  // which field is changed, and records with no case of their own, or too short for it, get the
  // byte mutation at the end.
  Record& r = c->records[i];
  const int32_t count = static_cast<int32_t>(c->records.size());
  size_t pos[3];
  const int fields = SizeFields(r, pos);
  if (fields > 0 && rnd.OneIn(2)) {
    // A branch or block end elsewhere: a record boundary, or any offset.
    const int k = static_cast<int>(rnd.Below(fields));
    if (rnd.OneIn(4)) {
      // The index has to be cleared, or WriteCode would write the old target over the raw value
      // put in here.
      r.ends[k] = -1;
      PutU16(&r.payload, pos[k], NearValue(rnd, GetU16(r.payload, pos[k])));
    } else {
      // Any record or the end of the code, count itself included. A branch can go backwards this
      // way; a block end that falls before the block's start is refused by WriteCode, which keeps
      // the old field.
      r.ends[k] = static_cast<int32_t>(rnd.Below(count + 1));
    }
    return;
  }
  switch (r.op) {
    case swftest::kActionPush:
      MutatePush(&r, rnd);
      return;
    case swftest::kActionConstantPool:
      MutateConstantPool(&r, rnd);
      return;
    case swftest::kActionStoreRegister:
    case swftest::kActionGetURL2:
    case swftest::kActionStrictMode:
      if (r.payload.empty()) r.payload.push_back(0);
      // Half the draws are 0 to 7, where small register numbers and flag values lie; the others
      // are any byte.
      r.payload[0] = static_cast<uint8_t>(rnd.OneIn(2) ? rnd.Below(8) : rnd.Next());
      return;
    case swftest::kActionGotoFrame:
    case swftest::kActionWaitForFrame:
      // Makes room for the u16 frame number, with zeros, before it is read and changed.
      if (r.payload.size() < 2) r.payload.resize(2);
      if (r.op == swftest::kActionWaitForFrame && r.payload.size() >= 3 && rnd.OneIn(2)) {
        r.payload[2] = static_cast<uint8_t>(rnd.Below(count + 2));  // the actions skipped
      } else {
        PutU16(&r.payload, 0, NearValue(rnd, GetU16(r.payload, 0)));
      }
      return;
    case swftest::kActionDefineFunction2:
      // Register count and flags stand after the name and parameter count.
      {
        size_t name_end = 0;
        while (name_end < r.payload.size() && r.payload[name_end] != 0) ++name_end;
        // After the name's zero byte come the u16 parameter count, the register count and the u16
        // flags. For the name "f" name_end is 1, so the parameter count is at 2, the register
        // count at 4 and the flags at 5 and 6. One random flag bit is flipped.
        if (name_end + 5 < r.payload.size()) {
          if (rnd.OneIn(2)) {
            r.payload[name_end + 3] = static_cast<uint8_t>(rnd.OneIn(2) ? rnd.Below(8) : rnd.Next());
          } else {
            PutU16(&r.payload, name_end + 4, GetU16(r.payload, name_end + 4) ^ (1u << rnd.Below(16)));
          }
          return;
        }
      }
      break;
    case swftest::kActionTry:
      if (!r.payload.empty()) {
        // Only the low three bits are drawn, which are the flags a try record defines. The block
        // sizes stay, so a block may be present with its flag off or the reverse.
        r.payload[0] = static_cast<uint8_t>(rnd.Below(8));
        return;
      }
      break;
    default:
      break;
  }
  // Works on a copy, which is then swapped in. Growth is held to 32 bytes a step as well as to
  // max_size.
  Bytes p = r.payload;
  MutateBytes(&p, std::min<size_t>(max_size, p.size() + 32), bytes, rnd);
  r.payload.swap(p);
}

// Known opcodes, to change one record into another.
uint8_t RandomOpcode(Random& rnd) {
  static const uint8_t kOps[] = {
#define SWFTEST_OPCODE(name, code) code,
      SWFTEST_SIMPLE_ACTIONS(SWFTEST_OPCODE)
#undef SWFTEST_OPCODE
          swftest::kActionEnd, swftest::kActionGotoFrame, swftest::kActionGetURL,
      swftest::kActionStoreRegister, swftest::kActionConstantPool, swftest::kActionStrictMode,
      swftest::kActionWaitForFrame, swftest::kActionSetTarget, swftest::kActionGotoLabel,
      swftest::kActionWaitForFrame2, swftest::kActionDefineFunction2, swftest::kActionTry,
      swftest::kActionWith, swftest::kActionPush, swftest::kActionJump, swftest::kActionGetURL2,
      swftest::kActionDefineFunction, swftest::kActionIf, swftest::kActionCall,
      swftest::kActionGotoFrame2};
  // One draw in 16 is any byte, to reach opcodes outside the table. sizeof alone gives the number
  // of entries because they are single bytes.
  return rnd.OneIn(16) ? static_cast<uint8_t>(rnd.Next()) : kOps[rnd.Below(sizeof kOps)];
}

// One change to a block of code.
void MutateCode(Code* c, Random& rnd, size_t max_size, ByteMutator bytes) {
  // Code without records can only take choice 3, a snippet; the other choices need a record to
  // pick. That is also how empty code begins to grow.
  std::vector<Record>& recs = c->records;
  const size_t n = recs.size();
  const uint32_t choice = n == 0 ? 3 : rnd.Below(10);
  switch (choice) {
    case 0:  // drop a record
      EraseRecord(c, rnd.Below(n));
      return;
    case 1: {  // a record again, elsewhere
      const Record copy = recs[rnd.Below(n)];
      InsertRecords(c, rnd.Below(n + 1), {copy}, false);
      return;
    }
    case 2: {  // two records change places
      // Ends are indexes, so branches elsewhere that went to one of the two places now reach the
      // record that moved there. The swapped records take their own targets with them.
      std::swap(recs[rnd.Below(n)], recs[rnd.Below(n)]);
      return;
    }
    case 3: {  // a piece of written code
      const std::vector<Code>& snippets = Snippets();
      const Code& s = snippets[rnd.Below(snippets.size())];
      InsertRecords(c, rnd.Below(n + 1), s.records, true);
      return;
    }
    case 4:
    case 5:
    case 6:
      MutateOperand(c, rnd.Below(n), rnd, max_size, bytes);
      return;
    case 7: {  // a length that frames the payload wrongly
      Record& r = recs[rnd.Below(n)];
      // A record without a length cannot carry this fault, so it first becomes some other opcode,
      // which may again have none; then the field is just cleared.
      if (!HasLength(r.op)) r.op = RandomOpcode(rnd);
      if (!HasLength(r.op) || r.length_field >= 0) {
        r.length_field = -1;
      } else {
        // Cut to 16 bits, the width of the field, which also keeps it from being read as the -1
        // that means no fault.
        r.length_field = static_cast<int32_t>(NearValue(rnd, static_cast<uint32_t>(r.payload.size())) & 0xFFFF);
      }
      return;
    }
    case 8: {  // another opcode over the same payload
      Record& r = recs[rnd.Below(n)];
      r.op = RandomOpcode(rnd);
      // A one-byte action has nothing to hold a payload. When the payload stays, ends stay too, so
      // a jump turned into an if keeps its target.
      if (!HasLength(r.op)) r.payload.clear();
      return;
    }
    default: {  // the rest cut off, or a raw tail mutated
      if (!c->tail.empty() && rnd.OneIn(2)) {
        MutateBytes(&c->tail, std::min<size_t>(max_size, c->tail.size() + 16), bytes, rnd);
      } else {
        // Keeps the first from records; with from equal to n nothing is cut. Ends past the cut are
        // pulled back to it, so they go to the tail or the end of the code, and the -1 marks stay
        // below it unchanged.
        const size_t from = rnd.Below(n + 1);
        c->records.resize(from);
        for (Record& r : c->records) {
          for (int32_t& e : r.ends) e = std::min<int32_t>(e, static_cast<int32_t>(from));
        }
      }
      return;
    }
  }
}

// The first from bytes, such as the sprite id of a DoInitAction, are kept as they are; from must
// not exceed the body's size. max_size limits byte growth only: a snippet may take the body past
// it, and Mutate checks the whole result.
void MutateCodeBytes(Bytes* body, size_t from, Random& rnd, size_t max_size, ByteMutator bytes) {
  Code code;
  ReadCode(body->data() + from, body->size() - from, &code);
  MutateCode(&code, rnd, max_size, bytes);
  const Bytes out = WriteCode(code);
  body->resize(from);
  body->insert(body->end(), out.begin(), out.end());
}

// ---- buttons ----

// A DefineButton or DefineButton2 body after its character id: the part up
// to the actions as it stands, then the action blocks (one for a
// DefineButton, one per condition for a DefineButton2).
struct Button {
  // For a DefineButton2 conditions and code run in step, one code block for each condition, so the
  // two must be changed together. A DefineButton has one code block and no conditions. The offset
  // to the actions is not kept in head; WriteButton works it out.
  bool two = false;
  Bytes head;  // DefineButton2: the flags byte then the records; else the records
  std::vector<uint16_t> conditions;
  std::vector<Bytes> code;
  bool offset_fault = false;
};

// Returns false for a body that does not split cleanly, and out may then be partly filled. On
// success WriteButton may still give other bytes than were read, as it rewrites the offset and the
// last block's size.
bool ReadButton(const Bytes& b, bool two, Button* out) {
  out->two = two;
  out->conditions.clear();
  out->code.clear();
  SwfReader r;
  r.AttachBuffer(nullptr, b.data(), static_cast<int32_t>(b.size()));
  if (!two) {
    // Records until a zero flags byte: flags, id, depth, matrix.
    for (;;) {
      const uint8_t flags = r.ReadU8();
      if (!r.Ok()) return false;
      if (flags == 0) break;
      r.ReadU16();
      r.ReadU16();
      FixedMatrix m;
      r.ReadMatrix(&m);
      if (!r.Ok()) return false;
    }
    const size_t actions = static_cast<size_t>(r.Position());
    out->head.assign(b.begin(), b.begin() + static_cast<ptrdiff_t>(actions));
    out->code.emplace_back(b.begin() + static_cast<ptrdiff_t>(actions), b.end());
    return true;
  }
  r.ReadU8();
  const uint16_t offset = r.ReadU16();
  if (!r.Ok()) return false;
  // Offset 0 means that no actions follow, so all the rest is records. The offset's own two bytes
  // are taken out of head here and in the case below.
  if (offset == 0) {
    out->head.assign(b.begin(), b.end());
    out->head.erase(out->head.begin() + 1, out->head.begin() + 3);
    return true;
  }
  // The offset counts from its own field, which stands at byte 1 after the flags. An offset of 14
  // puts the first condition at 15, and one of 1 would fall inside the field and is refused.
  const size_t first = 1u + offset;
  if (first < 3 || first > b.size()) return false;
  out->head.assign(b.begin(), b.begin() + static_cast<ptrdiff_t>(first));
  out->head.erase(out->head.begin() + 1, out->head.begin() + 3);
  size_t at = first;
  while (at + 4 <= b.size()) {
    const uint16_t size = GetU16(b, at);
    const uint16_t cond = GetU16(b, at + 2);
    // Each block starts with its u16 size, its own four header bytes included, and a u16
    // condition; size 0 marks the last block, which runs to the end. A size of 10 at 15 gives code
    // from 19 to 25 and the next block at 25. Sizes 1 to 3 could not even cover the header.
    size_t end = size == 0 ? b.size() : at + size;
    if (size != 0 && (size < 4 || end > b.size())) return false;
    out->conditions.push_back(cond);
    out->code.emplace_back(b.begin() + static_cast<ptrdiff_t>(at + 4), b.begin() + static_cast<ptrdiff_t>(end));
    at = end;
    if (size == 0) break;
  }
  // Fails when one to three bytes are left over after the last block, since they would belong to
  // nothing in the model and be lost on writing.
  return at == b.size();
}

Bytes WriteButton(const Button& button) {
  swftest::Writer w;
  if (!button.two) {
    w.Append(button.head);
    for (const Bytes& c : button.code) w.Append(c);
    return w.Take();
  }
  w.U8(button.head.empty() ? 0 : button.head[0]);
  const size_t records = button.head.empty() ? 0 : button.head.size() - 1;
  // Two bytes for the offset field itself and then the records, the reverse of the sum in
  // ReadButton. Without conditions it is 0, the mark for no actions.
  uint32_t offset = button.conditions.empty() ? 0 : static_cast<uint32_t>(2 + records);
  // Flips one of the low eight bits, chosen by the offset itself. An offset of 14 has 6 in its low
  // three bits, so 64 is flipped and 78 is written.
  if (button.offset_fault) offset ^= 1u << (offset & 7);
  w.U16(offset);
  if (records) w.Append(button.head.data() + 1, records);
  for (size_t i = 0; i < button.conditions.size(); ++i) {
    const bool last = i + 1 == button.conditions.size();
    // The last block is always written with size 0, whatever it held when read, so blocks can be
    // added or removed without a stale mark in the middle.
    w.U16(last ? 0 : static_cast<uint32_t>(4 + button.code[i].size()));
    w.U16(button.conditions[i]);
    w.Append(button.code[i]);
  }
  return w.Take();
}

// Expects the body without its character id. When the body does not read as a button it returns
// false and leaves it untouched, so the caller can change it in another way. Choices 4 to 6 need a
// DefineButton2, and any choice that does not fit goes to the records.
bool MutateButton(Bytes* body, bool two, Random& rnd, size_t max_size, ByteMutator bytes) {
  Button button;
  if (!ReadButton(*body, two, &button)) return false;
  const uint32_t choice = rnd.Below(8);
  if (choice < 4 && !button.code.empty()) {
    Bytes& code = button.code[rnd.Below(button.code.size())];
    MutateCodeBytes(&code, 0, rnd, max_size, bytes);
  } else if (choice == 4 && two && !button.conditions.empty()) {
    uint16_t& cond = button.conditions[rnd.Below(button.conditions.size())];
    // The top seven bits of a condition hold a key code and the low nine the mouse events, so this
    // either sets a key alone or flips one bit. A draw of 13 gives 13 << 9, or 0x1A00.
    cond = rnd.OneIn(3) ? static_cast<uint16_t>(rnd.Below(128) << 9) : static_cast<uint16_t>(cond ^ 1u << rnd.Below(16));
  } else if (choice == 5 && two) {
    if (button.conditions.empty() || rnd.OneIn(3)) {
      // One of the nine mouse event bits, with a snippet as its code.
      button.conditions.push_back(static_cast<uint16_t>(1u << rnd.Below(9)));
      button.code.push_back(WriteCode(Snippets()[rnd.Below(Snippets().size())]));
    } else if (rnd.OneIn(2)) {
      const size_t i = rnd.Below(button.conditions.size());
      button.conditions.erase(button.conditions.begin() + static_cast<ptrdiff_t>(i));
      button.code.erase(button.code.begin() + static_cast<ptrdiff_t>(i));
    } else {
      const size_t i = rnd.Below(button.conditions.size());
      button.conditions.push_back(button.conditions[i]);
      button.code.push_back(button.code[i]);
    }
  } else if (choice == 6 && two) {
    button.offset_fault = true;
  } else {
    // The records: their bytes, with the offset to the actions kept right.
    Bytes head = button.head;
    MutateBytes(&head, std::min<size_t>(max_size, head.size() + 32), bytes, rnd);
    // The flags byte has to exist in a DefineButton2, since the rest of head is counted as
    // records.
    if (two && head.empty()) head.push_back(0);
    button.head.swap(head);
  }
  *body = WriteButton(button);
  return true;
}

// ---- tags ----

struct Tag {
  // A tag as read, with its header split into code and form. The form is kept because a short body
  // may come with a long header, and such a tag should be written back the same way.
  uint16_t code = 0;
  bool long_form = false;
  // A length written other than the body's (a framing fault), or -1.
  int64_t length_field = -1;
  Bytes body;
};

struct TagList {
  std::vector<Tag> tags;
  Bytes tail;  // bytes that do not make a whole tag
};

// Tags are read until the data ends or a header fails; the bytes from that header on go to the
// tail. Only a negative code stops the loop.
void ReadTags(const uint8_t* data, size_t size, TagList* out) {
  out->tags.clear();
  out->tail.clear();
  SwfReader r;
  r.AttachBuffer(nullptr, data, static_cast<int32_t>(size));
  while (static_cast<size_t>(r.Position()) < size) {
    const int32_t start = r.Position();
    const int code = r.NextTag(static_cast<int32_t>(size));
    if (code < 0) {
      out->tail.assign(data + start, data + size);
      return;
    }
    Tag t;
    t.code = static_cast<uint16_t>(code);
    // A short header is a single u16; the long form adds a u32 length, 6 bytes in all.
    t.long_form = r.Position() - start == 6;
    t.body.assign(data + r.Position(), data + r.tag_end());
    out->tags.push_back(std::move(t));
    r.SkipToTagEnd();
  }
}

Bytes WriteTags(const TagList& list) {
  swftest::Writer w;
  for (const Tag& t : list.tags) {
    const int64_t length = t.length_field >= 0 ? t.length_field : static_cast<int64_t>(t.body.size());
    // The short header has six bits for the length, and 63 there announces the long form, so 62 is
    // the longest body it can state. The long form is used above that even if the tag was read
    // with a short header.
    swftest::WriteTagHeader(w, t.code, static_cast<uint32_t>(length), t.long_form || length > 62);
    w.Append(t.body);
  }
  w.Append(list.tail);
  return w.Take();
}

bool IsDefinition(uint16_t code) {
  switch (code) {
    case 2: case 6: case 7: case 10: case 11: case 14: case 20: case 21: case 22: case 32: case 33:
    case 34: case 35: case 36: case 37: case 39: case 46: case 48: case 60: case 75: case 84:
      return true;
    default:
      return false;
  }
}

uint16_t RandomTagCode(Random& rnd) {
  static const uint16_t kCodes[] = {0,  1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19,
                                    20, 21, 22, 23, 24, 26, 28, 32, 33, 34, 35, 36, 37, 39, 43, 45, 46, 48,
                                    56, 57, 58, 59, 60, 61, 62, 64, 65, 66, 69, 70, 71, 73, 74, 75, 77, 84, 88};
  return rnd.OneIn(16) ? static_cast<uint16_t>(rnd.Below(1024)) : kCodes[rnd.Below(sizeof kCodes / sizeof kCodes[0])];
}

// Tags put into a list as they are: a frame, a placement of a defined
// character, a removal, a label, code.
Tag SmallTag(Random& rnd, const std::vector<uint16_t>& ids) {
  // With no definitions to choose from, a low id from 0 to 3 is made up.
  const uint16_t id = ids.empty() ? static_cast<uint16_t>(rnd.Below(4)) : ids[rnd.Below(ids.size())];
  const uint16_t depth = static_cast<uint16_t>(1 + rnd.Below(4));
  swftest::Sprite holder(0);
  switch (rnd.Below(8)) {
    case 0:
      holder.ShowFrame();
      break;
    case 1:
      holder.PlaceObject2(id, depth).SetName(rnd.OneIn(2) ? "clip" : "other").At(20 * rnd.Below(300), 20 * rnd.Below(200));
      break;
    case 2:
      holder.MoveObject2(depth).SetMatrix(swftest::Matrix::Scale(0.5 + rnd.Below(4), 1.0, 100, 100));
      break;
    case 3:
      holder.RemoveObject2(depth);
      break;
    case 4:
      holder.FrameLabel(rnd.OneIn(2) ? "a" : "b");
      break;
    case 5: {
      swftest::Actions& a = holder.DoAction();
      const Bytes code = WriteCode(Snippets()[rnd.Below(Snippets().size())]);
      a.Raw(code);
      break;
    }
    case 6:
      holder.PlaceObject2(id, depth).OnClipEvent(swftest::kClipEnterFrame | swftest::kClipLoad).Push("x").GetVariable().Trace();
      break;
    default:
      holder.End();
      break;
  }
  const Bytes written = holder.NoEnd().EncodeTags(8);
  TagList list;
  ReadTags(written.data(), written.size(), &list);
  return list.tags.empty() ? Tag() : list.tags[0];
}

// The character ids the list defines (at the top level).
std::vector<uint16_t> DefinedIds(const TagList& list) {
  std::vector<uint16_t> ids;
  for (const Tag& t : list.tags) {
    // These tags start with their u16 character id; a body too short for one is passed over.
    if (IsDefinition(t.code) && t.body.size() >= 2) ids.push_back(GetU16(t.body, 0));
  }
  return ids;
}

void MutateTags(TagList* list, Random& rnd, size_t max_size, ByteMutator bytes, int depth);

// One change inside a tag's body, by what the tag holds.
void MutateBody(Tag* t, const std::vector<uint16_t>& ids, Random& rnd, size_t max_size, ByteMutator bytes,
                int depth) {
  // A case that can read its body changes it and returns. A case that cannot breaks out to the
  // general changes at the end, so a malformed body is still mutated.
  Bytes& b = t->body;
  const size_t room = std::min<size_t>(max_size, b.size() + 64);
  switch (t->code) {
    case swftest::kTagDoAction:
      MutateCodeBytes(&b, 0, rnd, room, bytes);
      return;
    case swftest::kTagDoInitAction:
      if (b.size() >= 2) {
        if (rnd.OneIn(6) && !ids.empty()) {
          PutU16(&b, 0, ids[rnd.Below(ids.size())]);
        } else {
          // The first two bytes are the sprite id, so the code starts at 2.
          MutateCodeBytes(&b, 2, rnd, room, bytes);
        }
        return;
      }
      break;
    case swftest::kTagDefineSprite:
      if (b.size() >= 4 && depth < kMaxDepth) {
        if (rnd.OneIn(6)) {
          PutU16(&b, 2, NearValue(rnd, GetU16(b, 2)));  // the frame count
          return;
        }
        TagList inner;
        // A sprite's body is its id, its frame count and then a tag list of its own, from byte 4.
        // That list gets the same kind of change as the movie's, one level deeper.
        ReadTags(b.data() + 4, b.size() - 4, &inner);
        MutateTags(&inner, rnd, max_size, bytes, depth + 1);
        const Bytes written = WriteTags(inner);
        b.resize(4);
        b.insert(b.end(), written.begin(), written.end());
        return;
      }
      break;
    case swftest::kTagDefineButton:
    case swftest::kTagDefineButton2:
      if (b.size() >= 2 && !rnd.OneIn(4)) {
        // The button is changed in a copy, so b is still whole for the byte mutation when
        // MutateButton fails. The id in front is kept out of it.
        Bytes rest(b.begin() + 2, b.end());
        if (MutateButton(&rest, t->code == swftest::kTagDefineButton2, rnd, room, bytes)) {
          b.resize(2);
          b.insert(b.end(), rest.begin(), rest.end());
          return;
        }
      }
      break;
    default:
      break;
  }
  // A character id or depth at the front made one the movie has, or the
  // bytes mutated under a header that frames them.
  if (b.size() >= 2 && !ids.empty() && rnd.OneIn(6)) {
    const size_t at = (t->code == swftest::kTagPlaceObject2 || t->code == swftest::kTagPlaceObject3) && b.size() >= 5
                          ? 3 : 0;
    if (at + 2 <= b.size()) PutU16(&b, at, ids[rnd.Below(ids.size())]);
    return;
  }
  MutateBytes(&b, room, bytes, rnd);
}

void MutateTags(TagList* list, Random& rnd, size_t max_size, ByteMutator bytes, int depth) {
  std::vector<Tag>& tags = list->tags;
  const size_t n = tags.size();
  const std::vector<uint16_t> ids = DefinedIds(*list);
  // An empty list can only be given a new tag. Draws 7 to 11, and 6 when there is no tail, change
  // the inside of a tag.
  const uint32_t choice = n == 0 ? 3 : rnd.Below(12);
  switch (choice) {
    case 0:
      tags.erase(tags.begin() + rnd.Below(n));
      return;
    case 1: {
      const Tag copy = tags[rnd.Below(n)];
      tags.insert(tags.begin() + rnd.Below(n + 1), copy);
      return;
    }
    case 2:
      std::swap(tags[rnd.Below(n)], tags[rnd.Below(n)]);
      return;
    case 3:
      tags.insert(tags.begin() + rnd.Below(n + 1), SmallTag(rnd, ids));
      return;
    case 4: {  // another code over the same body
      tags[rnd.Below(n)].code = RandomTagCode(rnd);
      return;
    }
    case 5: {  // a header that frames the body wrongly, or the other form
      Tag& t = tags[rnd.Below(n)];
      if (rnd.OneIn(2)) {
        t.long_form = !t.long_form;
      } else if (t.length_field >= 0) {
        t.length_field = -1;
      } else {
        // The mask keeps the value non-negative when stored, so it cannot be mistaken for the -1
        // that means a true length.
        t.length_field = NearValue(rnd, static_cast<uint32_t>(t.body.size())) & 0x7FFFFFFF;
      }
      return;
    }
    case 6:
      if (!list->tail.empty()) {
        MutateBytes(&list->tail, std::min<size_t>(max_size, list->tail.size() + 16), bytes, rnd);
        return;
      }
      [[fallthrough]];
    default: {
      // Tags that hold code or tags are picked more often.
      size_t pick = rnd.Below(n);
      // Up to three new picks are made when the tag is of another kind, and the last is taken as
      // it comes. If half the tags hold code or tags, the chance of ending on one is 15 in 16.
      for (int tries = 0; tries < 3; ++tries) {
        const uint16_t code = tags[pick].code;
        if (code == swftest::kTagDoAction || code == swftest::kTagDoInitAction || code == swftest::kTagDefineSprite ||
            code == swftest::kTagDefineButton2 || code == swftest::kTagDefineButton) {
          break;
        }
        pick = rnd.Below(n);
      }
      MutateBody(&tags[pick], ids, rnd, max_size, bytes, depth);
      return;
    }
  }
}

// ---- movie files ----

struct MovieFile {
  // compressed tells how the file is written; tags and header are always held inflated.
  // length_field is written only while length_true is false, otherwise the length is worked out
  // from the new contents.
  bool compressed = false;
  uint8_t version = 0;
  uint32_t length_field = 0;
  bool length_true = false;  // the field held the inflated length
  Bytes header;              // frame rectangle, rate and count as they stand
  TagList tags;
};

// A zlib stream inflated up to a bound; what comes before a fault is kept.
bool Inflate(const uint8_t* data, size_t size, Bytes* out) {
  // Appends to out, which already holds the 8 header bytes when ReadMovie calls, so the bound
  // counts them as well.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  uint8_t chunk[4096];
  int rc = Z_OK;
  while (rc == Z_OK && out->size() < kMaxInflated) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    // Runs before the result code is looked at again, so output made in the same step as an error
    // is kept. The size is checked only between chunks, so out can pass the bound by less than one
    // chunk.
    out->insert(out->end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  // Reaching the bound makes the whole read fail, which keeps a small input from being turned into
  // a huge model. A broken or cut stream does not count as a failure.
  return out->size() < kMaxInflated;
}

bool ReadMovie(const uint8_t* data, size_t size, MovieFile* out) {
  // The first 8 bytes are never compressed: FWS or CWS, the version and the u32 length.
  if (size < 8 || data[1] != 'W' || data[2] != 'S' || (data[0] != 'F' && data[0] != 'C')) return false;
  out->compressed = data[0] == 'C';
  out->version = data[3];
  out->length_field = data[4] | data[5] << 8 | data[6] << 16 | static_cast<uint32_t>(data[7]) << 24;
  Bytes plain(data, data + 8);
  if (out->compressed) {
    if (!Inflate(data + 8, size - 8, &plain)) return false;
  } else {
    plain.assign(data, data + size);
  }
  // The field counts the inflated file with these 8 bytes included. If it was right on reading,
  // WriteMovie keeps it right after the change; if it was wrong, the same wrong number is written.
  out->length_true = out->length_field == plain.size();
  SwfReader r;
  r.AttachBuffer(nullptr, plain.data(), static_cast<int32_t>(plain.size()));
  // The frame rectangle is bit-packed and has no fixed size, so it has to be read to find where
  // the two u16 fields and the tags begin.
  r.Seek(8);
  IntRect frame;
  r.ReadRect(&frame);
  r.ReadU16();
  r.ReadU16();
  if (!r.Ok()) return false;
  const size_t tags = static_cast<size_t>(r.Position());
  out->header.assign(plain.begin() + 8, plain.begin() + static_cast<ptrdiff_t>(tags));
  ReadTags(plain.data() + tags, plain.size() - tags, &out->tags);
  return true;
}

Bytes WriteMovie(const MovieFile& m) {
  const Bytes tags = WriteTags(m.tags);
  swftest::Writer w;
  w.U8(m.compressed ? 'C' : 'F').U8('W').U8('S').U8(m.version);
  // The inflated size, also for a compressed movie, where fewer bytes are written.
  const size_t length = 8 + m.header.size() + tags.size();
  w.U32(m.length_true ? static_cast<uint32_t>(length) : m.length_field);
  if (!m.compressed) {
    w.Append(m.header).Append(tags);
    return w.Take();
  }
  Bytes rest(m.header);
  rest.insert(rest.end(), tags.begin(), tags.end());
  w.Append(swftest::Compress(rest));
  return w.Take();
}

void MutateMovie(MovieFile* m, Random& rnd, size_t max_size, ByteMutator bytes) {
  // Four of the 24 draws touch the file header; the others go to the tags, where most of the
  // structure is.
  switch (rnd.Below(24)) {
    case 0:
      m->version = static_cast<uint8_t>(rnd.OneIn(4) ? rnd.Next() : 1 + rnd.Below(10));
      return;
    case 1:  // the file length
      // Turns a true length into one near it, or a false one into the true one; in the second case
      // the number set below is not written.
      m->length_true = !m->length_true;
      m->length_field = NearValue(rnd, m->length_field);
      return;
    case 2:
      if (m->header.size() >= 4) {
        // Rate or frame count.
        const size_t at = m->header.size() - (rnd.OneIn(2) ? 2 : 4);
        PutU16(&m->header, at, NearValue(rnd, GetU16(m->header, at)));
        return;
      }
      break;
    case 3:
      m->compressed = !m->compressed;
      return;
    default:
      break;
  }
  MutateTags(&m->tags, rnd, max_size, bytes, 0);
}

// ---- the layouts ----

size_t Prefix(Layout layout) {
  switch (layout) {
    case Layout::kStream:
      return 2;
    case Layout::kActions:
    case Layout::kShape:
      return 1;
    default:
      return 0;
  }
}

// The structural change of an input, written to out; false when the input
// does not read as its layout.
bool MutateStructure(Layout layout, const Bytes& in, Bytes* out, Random& rnd, size_t max_size, ByteMutator bytes) {
  // out is filled from the start on every call, so Mutate can call again after a result it cannot
  // use. The size of the result is not limited here.
  const size_t prefix = Prefix(layout);
  if (in.size() < prefix + 1) return false;
  out->assign(in.begin(), in.begin() + static_cast<ptrdiff_t>(prefix));
  if (prefix > 0 && rnd.OneIn(10)) {
    (*out)[rnd.Below(prefix)] = static_cast<uint8_t>(rnd.OneIn(2) ? rnd.Below(16) : rnd.Next());
    // When a prefix byte changes, the body is copied unchanged, so that the same body is tried
    // under other settings.
    out->insert(out->end(), in.begin() + static_cast<ptrdiff_t>(prefix), in.end());
    return true;
  }
  const uint8_t* body = in.data() + prefix;
  const size_t size = in.size() - prefix;
  Bytes written;
  switch (layout) {
    case Layout::kMovie:
    case Layout::kStream: {
      MovieFile m;
      if (!ReadMovie(body, size, &m)) return false;
      MutateMovie(&m, rnd, max_size, bytes);
      written = WriteMovie(m);
      break;
    }
    case Layout::kActions: {
      written.assign(body, body + size);
      MutateCodeBytes(&written, 0, rnd, max_size, bytes);
      break;
    }
    case Layout::kShape: {
      // Only buttons hold records with lengths; a shape's bit-packed records
      // have none to keep, and get the byte mutation.
      const uint8_t kind = in[0] % 5;
      if (kind < 3) return false;
      written.assign(body, body + size);
      if (!MutateButton(&written, kind == 4, rnd, max_size, bytes)) return false;
      break;
    }
  }
  out->insert(out->end(), written.begin(), written.end());
  return true;
}

// The last resort of both entry points. data must have room for max_size bytes, and for an input
// longer than that only the first max_size are used.
size_t ByteMutation(uint8_t* data, size_t size, size_t max_size, ByteMutator bytes, Random& rnd) {
  if (max_size == 0) return 0;
  if (size == 0) {
    data[0] = static_cast<uint8_t>(rnd.Next());
    return 1;
  }
  return bytes(data, std::min(size, max_size), max_size);
}

// Code from two inputs: a run of the second's records put into the first's.
void CrossCode(Code* into, const Code& from, Random& rnd) {
  if (from.records.empty()) return;
  // Takes one to eight records from a on, fewer near the end of the code.
  const size_t a = rnd.Below(from.records.size());
  const size_t b = std::min(from.records.size(), a + 1 + rnd.Below(8));
  std::vector<Record> piece(from.records.begin() + static_cast<ptrdiff_t>(a),
                            from.records.begin() + static_cast<ptrdiff_t>(b));
  for (Record& r : piece) {
    for (int32_t& e : r.ends) {
      // Ends inside the run are counted from its start, and others become -1, since their targets
      // are not copied. For records 3 to 5 (a 3, b 6) an end of 5 becomes 2, 6 becomes 3, the end
      // of the run, and 9 becomes -1.
      if (e >= 0) e = e >= static_cast<int32_t>(a) && e <= static_cast<int32_t>(b) ? e - static_cast<int32_t>(a) : -1;
    }
  }
  InsertRecords(into, rnd.Below(into->records.size() + 1), std::move(piece), true);
}

// The action bodies of a tag list, with where each starts.
void CollectCode(TagList* list, std::vector<std::pair<Tag*, size_t>>* out) {
  for (Tag& t : list->tags) {
    if (t.code == swftest::kTagDoAction) out->emplace_back(&t, 0);
    if (t.code == swftest::kTagDoInitAction && t.body.size() >= 2) out->emplace_back(&t, 2);
  }
}

bool CrossStructure(Layout layout, const Bytes& a, const Bytes& b, Bytes* out, Random& rnd) {
  const size_t prefix = Prefix(layout);
  if (a.size() < prefix + 1 || b.size() < prefix + 1) return false;
  // The prefix comes from the first input alone; the second gives only records or tags.
  out->assign(a.begin(), a.begin() + static_cast<ptrdiff_t>(prefix));
  Bytes written;
  switch (layout) {
    case Layout::kMovie:
    case Layout::kStream: {
      MovieFile into, from;
      if (!ReadMovie(a.data() + prefix, a.size() - prefix, &into)) return false;
      if (!ReadMovie(b.data() + prefix, b.size() - prefix, &from)) return false;
      std::vector<std::pair<Tag*, size_t>> into_code, from_code;
      CollectCode(&into.tags, &into_code);
      CollectCode(&from.tags, &from_code);
      if (!into_code.empty() && !from_code.empty() && rnd.OneIn(2)) {
        // Code into code.
        auto& target = into_code[rnd.Below(into_code.size())];
        auto& source = from_code[rnd.Below(from_code.size())];
        Code x, y;
        ReadCode(target.first->body.data() + target.second, target.first->body.size() - target.second, &x);
        ReadCode(source.first->body.data() + source.second, source.first->body.size() - source.second, &y);
        CrossCode(&x, y, rnd);
        Tag* t = target.first;
        const Bytes code = WriteCode(x);
        // Cuts the body back to the bytes in front of the code, the sprite id of a DoInitAction or
        // nothing, before the joined code is put in.
        t->body.resize(target.second);
        t->body.insert(t->body.end(), code.begin(), code.end());
      } else if (!from.tags.tags.empty()) {
        // A run of the second's tags among the first's.
        const size_t s = rnd.Below(from.tags.tags.size());
        const size_t e = std::min(from.tags.tags.size(), s + 1 + rnd.Below(4));
        std::vector<Tag>& tags = into.tags.tags;
        tags.insert(tags.begin() + rnd.Below(tags.size() + 1), from.tags.tags.begin() + static_cast<ptrdiff_t>(s),
                    from.tags.tags.begin() + static_cast<ptrdiff_t>(e));
      }
      written = WriteMovie(into);
      break;
    }
    case Layout::kActions: {
      Code x, y;
      ReadCode(a.data() + 1, a.size() - 1, &x);
      ReadCode(b.data() + 1, b.size() - 1, &y);
      CrossCode(&x, y, rnd);
      written = WriteCode(x);
      break;
    }
    case Layout::kShape:
      // Has no splice of its own, so CrossOver joins the raw bytes.
      return false;
  }
  out->insert(out->end(), written.begin(), written.end());
  return true;
}

}  // namespace

// The environment is read once and the answer kept for the life of the process, so setting
// FUZZ_MUTATOR to "bytes" later has no effect.
bool BytesOnly() {
  static const bool only = [] {
    const char* v = std::getenv("FUZZ_MUTATOR");
    return v && std::strcmp(v, "bytes") == 0;
  }();
  return only;
}

// data is changed in place and must have room for max_size bytes; the new size is returned. The
// input is copied first, so that each try starts from it and the fallback still finds data
// unchanged.
size_t Mutate(Layout layout, uint8_t* data, size_t size, size_t max_size, unsigned seed, ByteMutator bytes) {
  Random rnd(seed);
  if (BytesOnly() || size > max_size || rnd.OneIn(kByteShare)) return ByteMutation(data, size, max_size, bytes, rnd);
  const Bytes in(data, data + size);
  Bytes out;
  // A change that makes the input too long, or none, is tried again.
  for (int tries = 0; tries < 3; ++tries) {
    // A body that does not read as its layout would most likely fail again, so the tries end here
    // and the byte mutation takes over.
    if (!MutateStructure(layout, in, &out, rnd, max_size, bytes)) break;
    if (out.size() <= max_size && out != in) {
      std::memcpy(data, out.data(), out.size());
      return out.size();
    }
  }
  return ByteMutation(data, size, max_size, bytes, rnd);
}

// out must have room for max_out_size bytes and should not overlap the inputs, as memcpy copies
// between them. The structural splice is used if it works and fits; otherwise the raw bytes are
// joined.
size_t CrossOver(Layout layout, const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2, uint8_t* out,
                 size_t max_out_size, unsigned seed, ByteMutator bytes) {
  Random rnd(seed);
  if (max_out_size == 0) return 0;
  if (BytesOnly()) {
    // libFuzzer's own mutations (its cross-over among them) on a copy.
    const size_t n = std::min(size1, max_out_size);
    if (n) std::memcpy(out, data1, n);
    return ByteMutation(out, n, max_out_size, bytes, rnd);
  }
  const Bytes a(data1, data1 + size1);
  const Bytes b(data2, data2 + size2);
  Bytes result;
  if (CrossStructure(layout, a, b, &result, rnd) && result.size() <= max_out_size &&
      !result.empty()) {
    std::memcpy(out, result.data(), result.size());
    return result.size();
  }
  // The front of one and the back of the other, then the byte mutation.
  const size_t head = size1 == 0 ? 0 : rnd.Below(size1 + 1);
  const size_t from = size2 == 0 ? 0 : rnd.Below(size2 + 1);
  size_t n = std::min(head, max_out_size);
  if (n) std::memcpy(out, data1, n);
  const size_t back = std::min(size2 - from, max_out_size - n);
  if (back) std::memcpy(out + n, data2 + from, back);
  n += back;
  if (n == 0) {
    out[0] = static_cast<uint8_t>(rnd.Next());
    return 1;
  }
  return ByteMutation(out, n, max_out_size, bytes, rnd);
}

}  // namespace fuzzmut
