// Huffman entropy decoding of sequential and progressive scans into blocks
// of quantised coefficients, one MCU at a time.
//
// Bad data never fails: missing bits read as zeros (warning once per data
// segment) and the MCUs after that one in the segment are left as they are,
// impossible codes decode as 0, overlong runs land on the last coefficient.
// An MCU is decoded on a copy of the reader state that is kept only when the
// whole MCU is done, so a suspending source sees the MCU again.
#include <cstring>

#include "player/media/jpeg_internal.h"

#include "jpeg_tables.h"

namespace {

// Decoding table derived from one JpegHuffTable.
struct DerivedTable {
  int32_t maxcode[18];    // largest code of each length, -1 for none; [17] stops the search
  int32_t valoffset[18];  // symbol index = code + valoffset[length]
  const JpegHuffTable* table;
  uint16_t look[256];     // by the next 8 bits: length << 8 | symbol, or 0
};

int DeriveTable(JpegDecompress* d, const JpegHuffTable* t, DerivedTable* dt) {
  uint8_t* size = d->huff_size_scratch;
  uint32_t* code_of = d->huff_code_scratch;
  int n = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < t->counts[l]; ++i) {
      if (n >= 256) return JpegFail(d, kJpegErrDhtCounts);
      size[n++] = static_cast<uint8_t>(l);
    }
  }
  size[n] = 0;
  // Canonical codes: consecutive within a length, doubled at each new length.
  uint32_t code = 0;
  int p = 0;
  for (int l = 1; l <= 16; ++l) {
    while (p < n && size[p] == l) code_of[p++] = code++;
    if (code > (uint32_t(1) << l)) return JpegFail(d, kJpegErrDhtCounts);
    code <<= 1;
  }
  p = 0;
  for (int l = 1; l <= 16; ++l) {
    if (t->counts[l]) {
      dt->valoffset[l] = p - static_cast<int32_t>(code_of[p]);
      p += t->counts[l];
      dt->maxcode[l] = static_cast<int32_t>(code_of[p - 1]);
    } else {
      dt->valoffset[l] = 0;
      dt->maxcode[l] = -1;
    }
  }
  dt->maxcode[0] = -1;
  dt->valoffset[0] = 0;
  dt->maxcode[17] = 0xFFFFF;
  dt->valoffset[17] = 0;
  dt->table = t;
  memset(dt->look, 0, sizeof(dt->look));
  p = 0;
  for (int l = 1; l <= 8; ++l) {
    for (int i = 0; i < t->counts[l]; ++i, ++p) {
      uint32_t first = code_of[p] << (8 - l);
      uint32_t count = uint32_t(1) << (8 - l);
      uint16_t entry = static_cast<uint16_t>((l << 8) | t->symbols[p]);
      for (uint32_t k = 0; k < count; ++k) dt->look[first + k] = entry;
    }
  }
  return 0;
}

// Persistent bit-reader state between MCUs.
struct BitState {
  uint64_t buffer = 0;
  int bits = 0;
  bool warned = false;  // out-of-data warning given in this data segment
};

// Working copy of the bit reader for one MCU.
struct BitReader {
  JpegDecompress* d;
  const uint8_t* next;
  size_t avail;
  uint64_t buffer;
  int bits;
  bool* warned;

  BitReader(JpegDecompress* dd, BitState* s)
      : d(dd), next(dd->source->next_byte), avail(dd->source->bytes_available),
        buffer(s->buffer), bits(s->bits), warned(&s->warned) {}

  void Commit(BitState* s) {
    d->source->next_byte = next;
    d->source->bytes_available = avail;
    s->buffer = buffer;
    s->bits = bits;
  }

  bool SourceFill() {
    JpegSource* src = d->source;
    if (!src->fill || !src->fill(d)) return false;
    if (!src->next_byte || src->bytes_available == 0) return false;
    next = src->next_byte;
    avail = src->bytes_available;
    return true;
  }

  // Loads bytes until the buffer is nearly full or a marker ends the data;
  // after a marker, supplies zero bits when fewer than nbits are held.
  // False when the source suspends.
  bool Fill(int nbits) {
    if (d->unread_marker == 0) {
      while (bits <= 56) {
        if (avail == 0 && !SourceFill()) return false;
        int c = *next++;
        --avail;
        if (c == 0xFF) {
          do {
            if (avail == 0 && !SourceFill()) return false;
            c = *next++;
            --avail;
          } while (c == 0xFF);
          if (c != 0) {
            d->unread_marker = c;
            break;
          }
          c = 0xFF;  // FF 00 is a data byte
        }
        buffer = (buffer << 8) | static_cast<uint64_t>(c);
        bits += 8;
      }
      if (d->unread_marker == 0) return true;
    }
    if (nbits > bits) {
      if (!*warned) {
        JpegWarn(d, kJpegWarnHitMarker);
        *warned = true;
      }
      while (bits <= 56) {
        buffer <<= 8;
        bits += 8;
      }
    }
    return true;
  }

  bool Ensure(int n) { return bits >= n || Fill(n); }
  int Peek(int n) const { return static_cast<int>((buffer >> (bits - n)) & ((uint64_t(1) << n) - 1)); }
  int Get(int n) {
    bits -= n;
    return static_cast<int>((buffer >> bits) & ((uint64_t(1) << n) - 1));
  }

  // One symbol; false when the source suspends.
  bool Decode(const DerivedTable* t, int* symbol) {
    int nb;
    if (bits < 8) {
      if (!Fill(0)) return false;
      if (bits < 8) {
        nb = 1;
        return Slow(t, nb, symbol);
      }
    }
    int e = t->look[Peek(8)];
    if (e >> 8) {
      bits -= e >> 8;
      *symbol = e & 0xFF;
      return true;
    }
    return Slow(t, 9, symbol);
  }

  bool Slow(const DerivedTable* t, int nb, int* symbol) {
    if (!Ensure(nb)) return false;
    int32_t code = Get(nb);
    while (code > t->maxcode[nb]) {
      if (!Ensure(1)) return false;
      code = (code << 1) | Get(1);
      ++nb;
    }
    if (nb > 16) {
      JpegWarn(d, kJpegWarnHuffBadCode);
      *symbol = 0;
      return true;
    }
    *symbol = t->table->symbols[(code + t->valoffset[nb]) & 0xFF];
    return true;
  }

  // s received bits, sign-extended; false when the source suspends.
  bool Receive(int s, int* value) {
    if (!Ensure(s)) return false;
    int v = Get(s);
    *value = v < kJpegExtendTest[s] ? v + kJpegExtendOffset[s] : v;
    return true;
  }
};

inline JpegCoef Wrap16(uint32_t v) { return static_cast<JpegCoef>(static_cast<uint16_t>(v)); }

// Shared by both decoders: restart intervals and the DC difference.
class HuffmanBase : public JpegEntropyDecoder {
 protected:
  explicit HuffmanBase(JpegDecompress* d) : d_(d) {}

  void ResetPass() {
    state_ = BitState();
    for (int& v : last_dc_) v = 0;
    restarts_to_go_ = d_->restart_interval;
  }

  // Out of bits at a marker that no restart will read past: a marker other
  // than RSTn (the standard resync leaves it for after the scan), or any
  // marker in a scan without restarts.
  bool RestOfScanIsFlat() const override {
    if (!state_.warned || d_->unread_marker == 0) return false;
    if (d_->restart_interval == 0) return true;
    const int m = d_->unread_marker;
    const bool standard_resync = !d_->source->resync || d_->source->resync == JpegResyncToRestart;
    return standard_resync && m >= 0xC0 && (m < 0xD0 || m > 0xD7);
  }

  // At the start of every restart interval. 1, 0 when suspended, or negative.
  int ProcessRestart() {
    d_->marker->discarded_bytes += static_cast<uint32_t>(state_.bits / 8);
    state_.bits = 0;
    int r = d_->marker->ReadRestartMarker();
    if (r <= 0) return r;
    for (int& v : last_dc_) v = 0;
    eobrun_ = 0;
    restarts_to_go_ = d_->restart_interval;
    // A marker still unread here means the next segment is empty (the data
    // ended): it stays flat rather than decoding padding bits.
    if (d_->unread_marker == 0) state_.warned = false;
    return 1;
  }

  // A DC difference; categories above 15 cannot occur in 8-bit data.
  bool DcDiff(BitReader* br, const DerivedTable* t, int* diff) {
    int s;
    if (!br->Decode(t, &s)) return false;
    *diff = 0;
    if (s == 0) return true;
    if (s > 15) {
      JpegWarn(d_, kJpegWarnHuffBadCode);
      return true;
    }
    return br->Receive(s, diff);
  }

  int CheckTable(int number, bool ac) {
    JpegHuffTable* const* tables = ac ? d_->ac_huff_tables : d_->dc_huff_tables;
    if (number < 0 || number >= kJpegNumTables || !tables[number]) {
      return JpegFail(d_, kJpegErrNoHuffTable, number);
    }
    return DeriveTable(d_, tables[number], ac ? &ac_[number] : &dc_[number]);
  }

  JpegDecompress* d_;
  BitState state_;
  uint32_t eobrun_ = 0;
  int last_dc_[kJpegMaxScanComponents] = {};
  uint32_t restarts_to_go_ = 0;
  DerivedTable dc_[kJpegNumTables];
  DerivedTable ac_[kJpegNumTables];
};

class SequentialDecoder : public HuffmanBase {
 public:
  explicit SequentialDecoder(JpegDecompress* d) : HuffmanBase(d) {}

  int StartPass() override {
    JpegDecompress* d = d_;
    if (d->Ss != 0 || d->Se != 63 || d->Ah != 0 || d->Al != 0) {
      JpegWarn(d, kJpegWarnNotSequential);
    }
    for (int ci = 0; ci < d->comps_in_scan; ++ci) {
      const JpegComponent* c = d->scan_components[ci];
      int r = CheckTable(c->dc_table, false);
      if (r < 0) return r;
      r = CheckTable(c->ac_table, true);
      if (r < 0) return r;
    }
    for (int b = 0; b < d->blocks_in_mcu; ++b) {
      const JpegComponent* c = d->scan_components[d->mcu_membership[b]];
      dc_for_block_[b] = &dc_[c->dc_table];
      ac_for_block_[b] = &ac_[c->ac_table];
    }
    ResetPass();
    return 0;
  }

  int DecodeMcu(JpegBlock** blocks) override {
    if (d_->restart_interval && restarts_to_go_ == 0) {
      int r = ProcessRestart();
      if (r <= 0) return r;
    }
    // Once the data of this segment ran out, the rest of it stays zero
    // (flat) instead of decoding padding bits.
    if (state_.warned) {
      --restarts_to_go_;
      return 1;
    }
    BitReader br(d_, &state_);
    int last_dc[kJpegMaxScanComponents];
    memcpy(last_dc, last_dc_, sizeof(last_dc));
    for (int b = 0; b < d_->blocks_in_mcu; ++b) {
      JpegCoef* block = *blocks[b];
      int ci = d_->mcu_membership[b];
      int diff;
      if (!DcDiff(&br, dc_for_block_[b], &diff)) return 0;
      last_dc[ci] = Wrap16(static_cast<uint32_t>(last_dc[ci]) + static_cast<uint32_t>(diff));
      block[0] = static_cast<JpegCoef>(last_dc[ci]);
      const DerivedTable* ac = ac_for_block_[b];
      for (int k = 1; k < 64; ++k) {
        int sym;
        if (!br.Decode(ac, &sym)) return 0;
        int r = sym >> 4, s = sym & 15;
        if (s) {
          k += r;
          int v;
          if (!br.Receive(s, &v)) return 0;
          block[kJpegNaturalOrder[k]] = static_cast<JpegCoef>(v);
        } else {
          if (r != 15) break;
          k += 15;
        }
      }
    }
    br.Commit(&state_);
    memcpy(last_dc_, last_dc, sizeof(last_dc));
    --restarts_to_go_;
    return 1;
  }

 private:
  const DerivedTable* dc_for_block_[kJpegMaxBlocksInMcu] = {};
  const DerivedTable* ac_for_block_[kJpegMaxBlocksInMcu] = {};
};

class ProgressiveDecoder : public HuffmanBase {
 public:
  explicit ProgressiveDecoder(JpegDecompress* d) : HuffmanBase(d) {}

  int StartPass() override {
    JpegDecompress* d = d_;
    const bool is_dc = d->Ss == 0;
    bool bad = false;
    if (is_dc) {
      if (d->Se != 0) bad = true;
    } else {
      if (d->Se < d->Ss || d->Se > 63) bad = true;
      if (d->comps_in_scan != 1) bad = true;
    }
    if (d->Ah != 0 && d->Al != d->Ah - 1) bad = true;
    if (d->Al > 13) bad = true;
    if (bad) return JpegFail(d, kJpegErrBadProgression, d->Ss, d->Se, d->Ah, d->Al);

    for (int ci = 0; ci < d->comps_in_scan; ++ci) {
      int index = d->scan_components[ci]->index;
      int32_t* history = d->coef_bits[index];
      if (!is_dc && history[0] < 0) JpegWarn(d, kJpegWarnBogusProgression, index, 0);
      for (int k = d->Ss; k <= d->Se; ++k) {
        int expected = history[k] < 0 ? 0 : history[k];
        if (d->Ah != expected) JpegWarn(d, kJpegWarnBogusProgression, index, k);
        history[k] = d->Al;
      }
    }
    if (is_dc) {
      mode_ = d->Ah == 0 ? kDcFirst : kDcRefine;
    } else {
      mode_ = d->Ah == 0 ? kAcFirst : kAcRefine;
    }
    for (int ci = 0; ci < d->comps_in_scan; ++ci) {
      const JpegComponent* c = d->scan_components[ci];
      if (is_dc) {
        if (d->Ah == 0) {
          int r = CheckTable(c->dc_table, false);
          if (r < 0) return r;
        }
      } else {
        int r = CheckTable(c->ac_table, true);
        if (r < 0) return r;
        ac_table_ = &ac_[c->ac_table];
      }
    }
    eobrun_ = 0;
    ResetPass();
    return 0;
  }

  int DecodeMcu(JpegBlock** blocks) override {
    if (d_->restart_interval && restarts_to_go_ == 0) {
      int r = ProcessRestart();
      if (r <= 0) return r;
    }
    if (state_.warned) {  // out of data in this segment: leave the blocks
      --restarts_to_go_;
      return 1;
    }
    int r;
    switch (mode_) {
      case kDcFirst:
        r = DcFirst(blocks);
        break;
      case kDcRefine:
        r = DcRefine(blocks);
        break;
      case kAcFirst:
        r = AcFirst(blocks);
        break;
      default:
        r = AcRefine(blocks);
        break;
    }
    if (r > 0) --restarts_to_go_;
    return r;
  }

 private:
  enum Mode { kDcFirst, kDcRefine, kAcFirst, kAcRefine };

  int DcFirst(JpegBlock** blocks) {
    BitReader br(d_, &state_);
    int last_dc[kJpegMaxScanComponents];
    memcpy(last_dc, last_dc_, sizeof(last_dc));
    for (int b = 0; b < d_->blocks_in_mcu; ++b) {
      int ci = d_->mcu_membership[b];
      const DerivedTable* t = &dc_[d_->scan_components[ci]->dc_table];
      int diff;
      if (!DcDiff(&br, t, &diff)) return 0;
      last_dc[ci] = Wrap16(static_cast<uint32_t>(last_dc[ci]) + static_cast<uint32_t>(diff));
      (*blocks[b])[0] = Wrap16(static_cast<uint32_t>(last_dc[ci]) << d_->Al);
    }
    br.Commit(&state_);
    memcpy(last_dc_, last_dc, sizeof(last_dc));
    return 1;
  }

  int DcRefine(JpegBlock** blocks) {
    BitReader br(d_, &state_);
    const int p1 = 1 << d_->Al;
    for (int b = 0; b < d_->blocks_in_mcu; ++b) {
      if (!br.Ensure(1)) return 0;
      if (br.Get(1)) (*blocks[b])[0] = static_cast<JpegCoef>((*blocks[b])[0] | p1);
    }
    br.Commit(&state_);
    return 1;
  }

  int AcFirst(JpegBlock** blocks) {
    if (eobrun_ > 0) {
      --eobrun_;
      return 1;
    }
    BitReader br(d_, &state_);
    JpegCoef* block = *blocks[0];
    const int se = d_->Se, al = d_->Al;
    uint32_t eobrun = 0;
    for (int k = d_->Ss; k <= se; ++k) {
      int sym;
      if (!br.Decode(ac_table_, &sym)) return 0;
      int r = sym >> 4, s = sym & 15;
      if (s) {
        k += r;
        int v;
        if (!br.Receive(s, &v)) return 0;
        block[kJpegNaturalOrder[k]] = Wrap16(static_cast<uint32_t>(v) << al);
      } else if (r == 15) {
        k += 15;
      } else {
        eobrun = uint32_t(1) << r;
        if (r) {
          if (!br.Ensure(r)) return 0;
          eobrun += static_cast<uint32_t>(br.Get(r));
        }
        --eobrun;
        break;
      }
    }
    br.Commit(&state_);
    eobrun_ = eobrun;
    return 1;
  }

  int AcRefine(JpegBlock** blocks) {
    BitReader br(d_, &state_);
    JpegCoef* block = *blocks[0];
    const int se = d_->Se;
    const int p1 = 1 << d_->Al;
    const int m1 = -p1;
    uint32_t eobrun = eobrun_;
    int newnz[kJpegDctSize2];
    int num_newnz = 0;
    int k = d_->Ss;
    bool ok = true;
    if (eobrun == 0) {
      for (; k <= se; ++k) {
        int sym;
        if (!br.Decode(ac_table_, &sym)) {
          ok = false;
          break;
        }
        int r = sym >> 4, s = sym & 15;
        if (s) {
          if (s != 1) {
            JpegWarn(d_, kJpegWarnHuffBadCode);  // a new coefficient is always +-1
            s = 0;
          } else {
            if (!br.Ensure(1)) {
              ok = false;
              break;
            }
            s = br.Get(1) ? p1 : m1;
          }
        } else if (r != 15) {
          eobrun = uint32_t(1) << r;
          if (r) {
            if (!br.Ensure(r)) {
              ok = false;
              break;
            }
            eobrun += static_cast<uint32_t>(br.Get(r));
          }
          break;
        }
        // Refine the nonzero coefficients passed over; skip r zero ones.
        do {
          JpegCoef* coef = &block[kJpegNaturalOrder[k]];
          if (*coef != 0) {
            if (!br.Ensure(1)) {
              ok = false;
              break;
            }
            if (br.Get(1) && (*coef & p1) == 0) {
              *coef = static_cast<JpegCoef>(*coef >= 0 ? *coef + p1 : *coef + m1);
            }
          } else if (--r < 0) {
            break;
          }
          ++k;
        } while (k <= se);
        if (!ok) break;
        if (s) {
          int pos = kJpegNaturalOrder[k];
          block[pos] = static_cast<JpegCoef>(s);
          newnz[num_newnz++] = pos;
        }
      }
    }
    if (ok && eobrun > 0) {
      // Inside an end-of-band run only the nonzero coefficients get a bit.
      for (; k <= se; ++k) {
        JpegCoef* coef = &block[kJpegNaturalOrder[k]];
        if (*coef != 0) {
          if (!br.Ensure(1)) {
            ok = false;
            break;
          }
          if (br.Get(1) && (*coef & p1) == 0) {
            *coef = static_cast<JpegCoef>(*coef >= 0 ? *coef + p1 : *coef + m1);
          }
        }
      }
      if (ok) --eobrun;
    }
    if (!ok) {
      // Suspended: new coefficients are taken back; refinements of old ones
      // are guarded by their bit test and stay harmless when repeated.
      while (num_newnz > 0) block[newnz[--num_newnz]] = 0;
      return 0;
    }
    br.Commit(&state_);
    eobrun_ = eobrun;
    return 1;
  }

  Mode mode_ = kDcFirst;
  const DerivedTable* ac_table_ = nullptr;
};

}  // namespace

int JpegEntropyDecoder::Create(JpegDecompress* d) {
  void* p = nullptr;
  if (d->progressive_mode) {
    int r = d->memory->AllocSmall(kJpegPoolImage, sizeof(ProgressiveDecoder), &p);
    if (r < 0) return r;
    d->entropy = new (p) ProgressiveDecoder(d);
    int32_t(*bits)[kJpegDctSize2] = nullptr;
    void* q = nullptr;
    size_t size = static_cast<size_t>(d->num_components) * sizeof(*bits);
    r = d->memory->AllocSmall(kJpegPoolImage, size, &q);
    if (r < 0) return r;
    bits = static_cast<int32_t(*)[kJpegDctSize2]>(q);
    for (int ci = 0; ci < d->num_components; ++ci) {
      for (int k = 0; k < kJpegDctSize2; ++k) bits[ci][k] = -1;
    }
    d->coef_bits = bits;
    return 0;
  }
  int r = d->memory->AllocSmall(kJpegPoolImage, sizeof(SequentialDecoder), &p);
  if (r < 0) return r;
  d->entropy = new (p) SequentialDecoder(d);
  return 0;
}
