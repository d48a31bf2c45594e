// Builds small JPEG streams segment by segment, with hand-made Huffman data,
// for the decoder's edge cases.
#ifndef TESTS_MEDIA_JPEG_STREAM_BUILDER_H_
#define TESTS_MEDIA_JPEG_STREAM_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace jpegtest {

class StreamBuilder {
 public:
  StreamBuilder& Raw(std::vector<uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  StreamBuilder& Marker(int m) { return Raw({0xFF, static_cast<uint8_t>(m)}); }
  StreamBuilder& Soi() { return Marker(0xD8); }
  StreamBuilder& Eoi() { return Marker(0xD9); }
  // A segment with its length field computed from the body.
  StreamBuilder& Segment(int m, const std::vector<uint8_t>& body) {
    size_t len = body.size() + 2;
    Raw({0xFF, static_cast<uint8_t>(m), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
    return Raw(body);
  }
  // Table n with every value v (8-bit, or 16-bit when wide).
  static std::vector<uint8_t> QuantTable(int n, int v, bool wide = false) {
    std::vector<uint8_t> b{static_cast<uint8_t>((wide ? 0x10 : 0) | n)};
    for (int i = 0; i < 64; ++i) {
      if (wide) b.push_back(static_cast<uint8_t>(v >> 8));
      b.push_back(static_cast<uint8_t>(v));
    }
    return b;
  }
  StreamBuilder& Dqt(int n, int v, bool wide = false) { return Segment(0xDB, QuantTable(n, v, wide)); }
  // Frame: components as {id, sampling byte, quant table}.
  StreamBuilder& Sof(int marker, int precision, int width, int height,
                     const std::vector<std::vector<int>>& comps) {
    std::vector<uint8_t> b{static_cast<uint8_t>(precision), static_cast<uint8_t>(height >> 8),
                           static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                           static_cast<uint8_t>(width), static_cast<uint8_t>(comps.size())};
    for (const auto& c : comps) {
      b.push_back(static_cast<uint8_t>(c[0]));
      b.push_back(static_cast<uint8_t>(c[1]));
      b.push_back(static_cast<uint8_t>(c[2]));
    }
    return Segment(marker, b);
  }
  // Huffman table: index byte (0x00..0x03 DC, 0x10..0x13 AC), symbols per
  // code length 1..16.
  static std::vector<uint8_t> HuffTable(int index, const std::vector<std::vector<int>>& by_length) {
    std::vector<uint8_t> b{static_cast<uint8_t>(index)};
    std::vector<uint8_t> symbols;
    for (size_t l = 0; l < 16; ++l) {
      size_t n = l < by_length.size() ? by_length[l].size() : 0;
      b.push_back(static_cast<uint8_t>(n));
      if (l < by_length.size()) {
        for (int s : by_length[l]) symbols.push_back(static_cast<uint8_t>(s));
      }
    }
    b.insert(b.end(), symbols.begin(), symbols.end());
    return b;
  }
  StreamBuilder& Dht(int index, const std::vector<std::vector<int>>& by_length) {
    return Segment(0xC4, HuffTable(index, by_length));
  }
  // Scan: components as {id, table byte}.
  StreamBuilder& Sos(const std::vector<std::vector<int>>& comps, int ss = 0, int se = 63, int ah = 0,
                     int al = 0) {
    std::vector<uint8_t> b{static_cast<uint8_t>(comps.size())};
    for (const auto& c : comps) {
      b.push_back(static_cast<uint8_t>(c[0]));
      b.push_back(static_cast<uint8_t>(c[1]));
    }
    b.push_back(static_cast<uint8_t>(ss));
    b.push_back(static_cast<uint8_t>(se));
    b.push_back(static_cast<uint8_t>((ah << 4) | al));
    return Segment(0xDA, b);
  }
  StreamBuilder& Dri(int interval) {
    return Segment(0xDD, {static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)});
  }
  // Entropy-coded bits given as a string of '0' and '1', padded with 1 bits
  // and byte-stuffed.
  StreamBuilder& Bits(const std::string& bits) {
    std::string b = bits;
    while (b.size() % 8) b.push_back('1');
    for (size_t i = 0; i < b.size(); i += 8) {
      int v = 0;
      for (size_t k = 0; k < 8; ++k) v = (v << 1) | (b[i + k] == '1');
      out_.push_back(static_cast<uint8_t>(v));
      if (v == 0xFF) out_.push_back(0);
    }
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// An 8x8 grey image: quantisers all q, a DC table whose only code "0" is
// category dc_category, and an AC table with the codes
// ZRL "0", (15,1) "10", EOB "110", (0,1) "1110".
inline StreamBuilder GreyBlockHeader(int dc_category, int q = 1) {
  StreamBuilder b;
  b.Soi().Dqt(0, q).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}});
  b.Dht(0x00, {{dc_category}});
  b.Dht(0x10, {{0xF0}, {0xF1}, {0x00}, {0x01}});
  b.Sos({{1, 0x00}});
  return b;
}

}  // namespace jpegtest

#endif  // TESTS_MEDIA_JPEG_STREAM_BUILDER_H_
