// Movies built in code for tests: header (plain "FWS" or zlib "CWS"), tags,
// shapes, placements, sprites and action code.
//
//   swftest::Movie m(6);                     // SWF 6, 320x240, 12 fps
//   m.Background({0, 0, 255});
//   m.DefineShape(1, swftest::Shape::FilledRect(0, 0, 2000, 2000, {255, 0, 0}));
//   m.PlaceObject2(1, 1).SetName("box").SetMatrix(swftest::Matrix::Translate(200, 200));
//   swftest::Actions& a = m.DoAction();
//   a.Push("x").Trace();
//   m.ShowFrame();
//   swftest::Bytes bytes = m.Finish();       // or m.WriteTo(path)
//
// The frame count is the number of ShowFrame tags unless set; an End tag is
// appended unless End() was written or NoEnd() asked for. Tag headers take
// the short form up to 62 body bytes and the long form above (or when forced).
// Action code, placements and sprites are encoded by Finish(), so they can be
// filled in after later tags were added. Builder misuse is reported as a
// failure of the running test (see ok()).
#ifndef TESTS_SUPPORT_SWF_BUILDER_H_
#define TESTS_SUPPORT_SWF_BUILDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/swf_actions.h"
#include "tests/support/swf_bytes.h"

namespace swftest {

enum : uint16_t {
  kTagEnd = 0,
  kTagShowFrame = 1,
  kTagDefineShape = 2,
  kTagPlaceObject = 4,
  kTagRemoveObject = 5,
  kTagDefineBits = 6,
  kTagDefineButton = 7,
  kTagSetBackgroundColor = 9,
  kTagDoAction = 12,
  kTagJPEGTables = 8,
  kTagDefineSound = 14,
  kTagStartSound = 15,
  kTagDefineButtonSound = 17,
  kTagSoundStreamHead = 18,
  kTagSoundStreamBlock = 19,
  kTagSoundStreamHead2 = 45,
  kTagDefineBitsLossless = 20,
  kTagDefineBitsJPEG2 = 21,
  kTagDefineShape2 = 22,
  kTagDefineButtonCxform = 23,
  kTagPlaceObject2 = 26,
  kTagRemoveObject2 = 28,
  kTagDefineShape3 = 32,
  kTagDefineButton2 = 34,
  kTagDefineBitsJPEG3 = 35,
  kTagDefineBitsLossless2 = 36,
  kTagDefineSprite = 39,
  kTagFrameLabel = 43,
  kTagExportAssets = 56,
  kTagImportAssets = 57,
  kTagDoInitAction = 59,
  kTagScriptLimits = 65,
  kTagFileAttributes = 69,
  kTagPlaceObject3 = 70,
  kTagImportAssets2 = 71,
  kTagMetadata = 77,
  kTagDefineFontInfo = 13,
  kTagDefineEditText = 37,
  kTagDefineFont2 = 48,
  kTagDefineFontInfo2 = 62,
  kTagDefineFont3 = 75,
  kTagDefineMorphShape = 46,
};

// FileAttributes flags.
enum : uint32_t {
  kAttrUseNetwork = 0x01,
  kAttrActionScript3 = 0x08,
  kAttrHasMetadata = 0x10,
};

// Clip events (the CLIPEVENTFLAGS bits).
enum : uint32_t {
  kClipLoad = 0x1,
  kClipEnterFrame = 0x2,
  kClipUnload = 0x4,
  kClipMouseMove = 0x8,
  kClipMouseDown = 0x10,
  kClipMouseUp = 0x20,
  kClipKeyDown = 0x40,
  kClipKeyUp = 0x80,
  kClipData = 0x100,
  kClipInitialize = 0x200,
  kClipPress = 0x400,
  kClipRelease = 0x800,
  kClipReleaseOutside = 0x1000,
  kClipRollOver = 0x2000,
  kClipRollOut = 0x4000,
  kClipDragOver = 0x8000,
  kClipDragOut = 0x10000,
  kClipKeyPress = 0x20000,
  kClipConstruct = 0x40000,
};

// A tag header: short (u16 code << 6 | length) when the body is at most 62
// bytes and force_long is false, else u16 (code << 6 | 63) and u32 length.
void WriteTagHeader(Writer& w, uint16_t code, uint32_t length, bool force_long = false);
// Header and body; bitmap definitions always get the long header.
Bytes EncodeTag(uint16_t code, const Bytes& body, bool force_long = false);

// A shape: style arrays and records, for DefineShape, DefineShape2 and
// DefineShape3. Coordinates are twips. Style indexes are 1-based (0 is "no
// style") and refer to the arrays of the current style section; NewStyles()
// starts a new section. Style selections and moves are gathered into one
// style-change record, written before the next edge.
class Shape {
 public:
  Shape();

  // Adds a style to the current section and returns its index.
  int AddFill(RGBA color);
  int AddLine(uint16_t width, RGBA color);
  // A fill style given as its encoded bytes (type byte first).
  int AddRawFill(const Bytes& style);
  // A bitmap fill (type 0x40 repeating, 0x41 clipped, 0x42 and 0x43 the
  // same without smoothing) of the bitmap id through the matrix, which maps
  // bitmap pixels to twips (Matrix::Scale(20, 20) shows one pixel as one
  // pixel).
  int AddBitmapFill(uint16_t bitmap_id, const Matrix& m, uint8_t type = 0x41);
  // A gradient fill (type 0x10 linear, 0x12 radial) through the matrix (the
  // gradient square of 32768 twips by side to twips), its stops as (ratio,
  // colour) with RGBA colours: for DefineShape3.
  int AddGradientFill(uint8_t type, const Matrix& m, const std::vector<std::pair<uint8_t, RGBA>>& stops);

  Shape& SetFill0(int index);
  Shape& SetFill1(int index);
  Shape& SetLine(int index);
  Shape& MoveTo(int32_t x, int32_t y);
  // Edges from the current point: absolute end points, or deltas.
  Shape& LineTo(int32_t x, int32_t y);
  Shape& LineBy(int32_t dx, int32_t dy);
  Shape& CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
  Shape& CurveBy(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady);
  // A closed clockwise rectangle from the current style selection.
  Shape& Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  Shape& NewStyles();

  // The bounds written in the tag; by default those of every point reached
  // (control points included), widened by half the widest line.
  Shape& SetBounds(const Rect& r);
  Rect bounds() const;

  // Style arrays, bit counts and records up to the end record, for a
  // DefineShape of the given version (1 to 3; 3 writes RGBA colours).
  Bytes EncodeStylesAndRecords(int shape_version) const;
  // The records as a font glyph: no style arrays, one fill bit (select fill
  // 1 for the inside), no line bits.
  Bytes EncodeGlyph() const;
  // The records under style arrays written elsewhere (a morph shape's):
  // the bit counts given, then the records; the shape's own styles are not
  // written and a new style section is a builder error.
  Bytes EncodeRecordsWithBits(int fill_bits, int line_bits) const;

  // A rectangle filled with one colour (fill style 1 on the inside).
  static Shape FilledRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, RGBA color);

 private:
  struct Style {
    bool line;
    uint16_t width;
    RGBA color;
    Bytes raw;  // a raw fill style, when not empty
  };
  struct Section {
    std::vector<Style> fills;
    std::vector<Style> lines;
  };
  enum class RecordKind { kStyleChange, kStraight, kCurve };
  struct Record {
    RecordKind kind;
    // Style change.
    bool new_styles = false;
    bool has_move = false, has_fill0 = false, has_fill1 = false, has_line = false;
    int32_t x = 0, y = 0;
    int fill0 = 0, fill1 = 0, line = 0;
    // Edges: deltas.
    int32_t dx = 0, dy = 0, adx = 0, ady = 0;
  };

  Record& PendingChange();
  void AddEdge(const Record& r);
  // glyph_or_bits: 0 styles written, 1 a glyph, 2 the given bit counts.
  Bytes EncodeRecords(int shape_version, int glyph_or_bits, int fill_bits = 0,
                      int line_bits = 0) const;
  void Reach(int32_t x, int32_t y);
  static void WriteStyles(Writer& w, const Section& s, int shape_version);

  std::vector<Section> sections_;
  std::vector<Record> records_;
  bool change_pending_ = false;
  int32_t x_ = 0, y_ = 0;
  bool has_points_ = false;
  Rect reached_;
  uint16_t widest_line_ = 0;
  bool has_bounds_ = false;
  Rect bounds_;
};

// A morph shape (DefineMorphShape): fill styles given as start and end
// pairs, no line styles, and two edge lists. The start edges select the
// morph's fills (1-based, in the order added); the end edges hold the same
// edges, record for record, with moves but no style selections.
class MorphShape {
 public:
  struct Stop {
    uint8_t start_ratio;
    RGBA start;
    uint8_t end_ratio;
    RGBA end;
  };

  int AddSolidFill(RGBA start, RGBA end);
  // A gradient fill: type 0x10 linear, 0x12 radial, 0x13 focal (written as
  // the others: the morph reader takes no focal point), its start and end
  // matrices (the gradient square of 32768 twips by side to twips), and the
  // count byte as written (default: the number of stops).
  int AddGradientFill(uint8_t type, const Matrix& start, const Matrix& end,
                      const std::vector<Stop>& stops, int count_byte = -1);
  MorphShape& SetEdges(const Shape& start, const Shape& end);

  // The body after the character id: start and end bounds, the offset of
  // the end edges, the styles and both edge lists.
  Bytes EncodeBody() const;

 private:
  std::vector<Bytes> fills_;
  Shape start_;
  Shape end_;
};

// Parts of a tag that are encoded only when the movie is finished.
class DeferredBody {
 public:
  virtual ~DeferredBody() {}
  virtual void Encode(Writer& w, int swf_version) const = 0;
};

// PlaceObject2 (or PlaceObject3): fields are written when set.
class Placement : public DeferredBody {
 public:
  Placement(bool place_object3, uint16_t depth);

  Placement& SetMove(bool move = true);
  Placement& SetCharacter(uint16_t id);
  Placement& SetMatrix(const Matrix& m);
  Placement& At(int32_t x, int32_t y) { return SetMatrix(Matrix::Translate(x, y)); }
  Placement& SetCxForm(const CxForm& c);
  Placement& SetRatio(uint16_t ratio);
  Placement& SetName(const std::string& name);
  Placement& SetClipDepth(uint16_t depth);
  // PlaceObject3 only.
  Placement& SetClassName(const std::string& name);
  Placement& SetFilters(const Bytes& filter_list);  // encoded list, count byte first
  Placement& SetBlendMode(uint8_t mode);
  Placement& SetCacheAsBitmap(uint8_t value);
  // A clip-action record for the given events; with keyPress in the flags
  // (from SWF 6) the key code byte is written before the actions.
  Actions& OnClipEvent(uint32_t events, uint8_t key_code = 0);

  // Flag word: the PlaceObject2 byte, and for PlaceObject3 the second byte in
  // bits 8 to 15.
  uint16_t flags() const;
  void Encode(Writer& w, int swf_version) const override;

 private:
  struct ClipEvent {
    uint32_t events;
    uint8_t key_code;
    Actions actions;
  };

  bool v3_;
  uint16_t depth_;
  bool move_ = false;
  bool has_character_ = false;
  uint16_t character_ = 0;
  bool has_matrix_ = false;
  Matrix matrix_;
  bool has_cxform_ = false;
  CxForm cxform_;
  bool has_ratio_ = false;
  uint16_t ratio_ = 0;
  bool has_name_ = false;
  std::string name_;
  bool has_clip_depth_ = false;
  uint16_t clip_depth_ = 0;
  bool has_class_name_ = false;
  std::string class_name_;
  bool has_filters_ = false;
  Bytes filters_;
  bool has_blend_mode_ = false;
  uint8_t blend_mode_ = 0;
  bool has_cache_ = false;
  uint8_t cache_ = 0;
  std::vector<std::unique_ptr<ClipEvent>> events_;
};

// Button states of a button record, and the DefineButton2 conditions.
enum : uint8_t {
  kButtonUp = 0x1,
  kButtonOver = 0x2,
  kButtonDown = 0x4,
  kButtonHit = 0x8,
  kButtonHasFilters = 0x10,
  kButtonHasBlendMode = 0x20,
};
enum : uint16_t {
  kCondIdleToOverUp = 0x1,
  kCondOverUpToIdle = 0x2,
  kCondOverUpToOverDown = 0x4,
  kCondOverDownToOverUp = 0x8,
  kCondOverDownToOutDown = 0x10,
  kCondOutDownToOverDown = 0x20,
  kCondOutDownToIdle = 0x40,
  kCondIdleToOverDown = 0x80,
  kCondOverDownToIdle = 0x100,
};
// The key-press part of a condition word (the key code in bits 9 to 15).
inline uint16_t KeyPressCondition(uint8_t key) { return static_cast<uint16_t>((key & 0x7F) << 9); }

// DefineButton or DefineButton2: records (one per character shown), then
// the actions. A DefineButton has one action block (run on release); a
// DefineButton2 has condition records. Records written with filter or
// blend flags carry their data only when the flags are set by
// SetFilters/SetBlendMode; Flags() writes any flags byte as given.
class Button : public DeferredBody {
 public:
  Button(bool button2, uint16_t id, bool track_as_menu);

  // A record showing the character in the given states.
  Button& Record(uint8_t states, uint16_t character, uint16_t depth, const Matrix& m = Matrix());
  // On the last record: its colour transform (DefineButton2 only), filter
  // list (encoded, count byte first), blend mode, or its flags byte as
  // written (state bits and the filter and blend flags).
  Button& SetCxForm(const CxForm& c);
  Button& SetFilters(const Bytes& filter_list);
  Button& SetBlendMode(uint8_t mode);
  Button& Flags(uint8_t flags);
  // DefineButton: the actions run on release.
  Actions& OnRelease();
  // DefineButton2: a condition-action record.
  Actions& OnCondition(uint16_t conditions);

  void Encode(Writer& w, int swf_version) const override;

 private:
  struct Rec {
    uint8_t flags;
    uint16_t character;
    uint16_t depth;
    Matrix matrix;
    CxForm cxform;
    Bytes filters;
    uint8_t blend = 0;
    bool has_blend = false;
  };
  struct Cond {
    uint16_t conditions;
    Actions actions;
  };
  Rec* Last();

  bool button2_;
  uint16_t id_;
  bool menu_;
  std::vector<Rec> records_;
  Actions release_;
  std::vector<std::unique_ptr<Cond>> conditions_;
};

// The SOUNDINFO of a StartSound: sync flags, in and out points (-1: none),
// loops (0: none) and envelope points {position at 44.1 kHz, left, right}.
struct StartSoundInfo {
  bool sync_stop = false;
  bool no_multiple = false;
  int64_t in_point = -1;
  int64_t out_point = -1;
  uint16_t loops = 0;
  struct Point {
    uint32_t position;
    uint16_t left;
    uint16_t right;
  };
  std::vector<Point> envelope;
};

// One of the four DefineButtonSound entries: a sound id (0: none) and its
// SOUNDINFO bytes (by default a lone flags byte 0).
struct ButtonSound {
  uint16_t sound_id = 0;
  Bytes sound_info = Bytes{0};
};

struct Asset {
  uint16_t id;
  std::string name;
};

// One glyph of a font: its character code, its outline (records that select
// fill 1 for the inside; units of the em square, 1024 to the em, 20480 in a
// DefineFont3) and its advance (same units).
struct FontGlyph {
  uint16_t code = 0;
  Shape outline;
  int16_t advance = 0;
};

// A DefineFont2 (or, with font3, DefineFont3) definition. Glyphs are written
// in the order given: the code table must be ascending for lookups to find
// them, and a test may break that on purpose.
struct FontDefinition {
  std::string name;
  bool font3 = false;
  bool has_layout = true;     // flag 0x80: ascent, descent, advances follow
  bool shift_jis = false;     // 0x40
  bool small_text = false;    // 0x20
  bool wide_offsets = false;  // 0x08: 32-bit offset table
  bool wide_codes = false;    // 0x04: 16-bit codes
  bool italic = false;        // 0x02
  bool bold = false;          // 0x01
  uint8_t language = 0;
  uint16_t ascent = 0;
  uint16_t descent = 0;
  int16_t leading = 0;
  std::vector<FontGlyph> glyphs;
  // A corrupt font on purpose: the offset table entry of this glyph (the
  // glyph count names the code-table entry) replaced by the value.
  int32_t patch_offset_entry = -1;
  uint32_t patch_offset_value = 0;
};

// The body of a DefineFont2/3 tag, character id first.
Bytes EncodeFontBody(uint16_t id, const FontDefinition& font);

class Sprite;

// A sequence of tags: the body of a movie or of a sprite.
class TagList {
 public:
  TagList();
  virtual ~TagList();
  TagList(const TagList&) = delete;
  TagList& operator=(const TagList&) = delete;

  TagList& ShowFrame();
  // An explicit End tag; no other is appended then.
  TagList& End();
  // Leaves the list without an End tag (a cut-short movie).
  TagList& NoEnd();

  TagList& Background(RGB color);
  TagList& FrameLabel(const std::string& label, bool named_anchor = false);
  Actions& DoAction();
  Actions& DoInitAction(uint16_t sprite_id);

  TagList& DefineShape(uint16_t id, const Shape& shape);
  TagList& DefineShape2(uint16_t id, const Shape& shape);
  TagList& DefineShape3(uint16_t id, const Shape& shape);
  TagList& DefineMorphShape(uint16_t id, const MorphShape& shape);
  // The first sprite frame is the sprite's own list.
  Sprite& DefineSprite(uint16_t id);
  // DefineSound: codec (0 PCM, 1 ADPCM, 2 MP3, 3 PCMI, 14 8 kHz MP3, 15
  // device), rate bits (0 5512 .. 3 44100 Hz), 16-bit and stereo flags, the
  // sample count and the data as stored (for MP3 the seek samples first).
  TagList& DefineSound(uint16_t id, uint8_t codec, uint8_t rate_bits, bool sixteen_bit,
                       bool stereo, uint32_t sample_count, const Bytes& data);
  // StartSound of a sound id, with a loop count when loops is not 0.
  TagList& StartSound(uint16_t id, uint16_t loops = 0);
  // StartSound with a whole SOUNDINFO.
  TagList& StartSound(uint16_t id, const StartSoundInfo& info);
  // SoundStreamHead (tag 18, or 45 with head2): the playback and stream
  // format bytes, samples per block and, for the MP3 codecs (2 and 14), the
  // latency seek.
  TagList& SoundStreamHead(uint8_t playback_format, uint8_t stream_format,
                           uint16_t samples_per_block, int16_t latency_seek = 0,
                           bool head2 = false);
  // SoundStreamBlock with the body as given (PCM and ADPCM data).
  TagList& SoundStreamBlock(const Bytes& body);
  // An MP3 SoundStreamBlock: sample count, seek samples, then the frames.
  TagList& SoundStreamBlockMp3(uint16_t samples, int16_t seek_samples, const Bytes& frames);
  Button& DefineButton(uint16_t id);
  Button& DefineButton2(uint16_t id, bool track_as_menu = false);
  // The colour transform (CXFORM, no alpha) of a DefineButton.
  TagList& DefineButtonCxform(uint16_t id, const CxForm& c);
  // Entries OverUpToIdle, IdleToOverUp, OverUpToOverDown, OverDownToOverUp.
  TagList& DefineButtonSound(uint16_t id, const ButtonSound (&entries)[4]);

  // PlaceObject: character, depth, matrix and an optional CXFORM (no alpha).
  TagList& PlaceObject(uint16_t id, uint16_t depth, const Matrix& m = Matrix());
  TagList& PlaceObject(uint16_t id, uint16_t depth, const Matrix& m, const CxForm& c);
  // PlaceObject2 placing a character / moving what is at the depth /
  // replacing it (move and character).
  Placement& PlaceObject2(uint16_t id, uint16_t depth);
  Placement& MoveObject2(uint16_t depth);
  Placement& ReplaceObject2(uint16_t id, uint16_t depth);
  Placement& PlaceObject3(uint16_t id, uint16_t depth);
  TagList& RemoveObject(uint16_t id, uint16_t depth);
  TagList& RemoveObject2(uint16_t depth);

  TagList& FileAttributes(uint32_t flags);
  TagList& Metadata(const std::string& xml);
  TagList& ScriptLimits(uint16_t max_recursion, uint16_t timeout_seconds);
  TagList& ExportAssets(const std::vector<Asset>& assets);

  // ---- Fonts ----
  // DefineFont2, or DefineFont3 when font.font3 is set.
  TagList& DefineFont2(uint16_t id, const FontDefinition& font);
  // DefineFontInfo (or DefineFontInfo2 with its language byte) for the font
  // id: name, flags byte as written (0x01 wide codes, 0x02 bold, 0x04
  // italic, 0x08 ANSI, 0x10 Shift-JIS, 0x20 small text) and one code per
  // glyph.
  TagList& DefineFontInfo(uint16_t id, const std::string& name, uint8_t flags,
                          const std::vector<uint16_t>& codes, bool info2 = false,
                          uint8_t language = 0);
  TagList& ImportAssets(const std::string& url, const std::vector<Asset>& assets);
  TagList& ImportAssets2(const std::string& url, const std::vector<Asset>& assets,
                         uint8_t download = 1);

  // ---- Bitmaps (always with the long header) ----
  TagList& JPEGTables(const Bytes& tables);
  TagList& DefineBits(uint16_t id, const Bytes& image);
  TagList& DefineBitsJPEG2(uint16_t id, const Bytes& jpeg);
  // The alpha plane is one byte a pixel of the JPEG's size, compressed
  // here; the offset field is the JPEG's length unless given.
  TagList& DefineBitsJPEG3(uint16_t id, const Bytes& jpeg, const Bytes& alpha);
  TagList& DefineBitsJPEG3Raw(uint16_t id, uint32_t alpha_offset, const Bytes& jpeg,
                              const Bytes& compressed_alpha);
  // Lossless bitmaps: format 3 (colour table of colors.size() entries, RGB
  // for tag 20 and RGBA for 36, then one index a pixel), 4 (15-bit pixels)
  // or 5 (ARGB pixels, the first byte reserved in tag 20). `pixels` holds
  // the rows as stored, padding included; both are compressed together
  // here.
  TagList& DefineBitsLossless(uint16_t id, uint8_t format, uint16_t width, uint16_t height,
                              const std::vector<RGBA>& colors, const Bytes& pixels);
  TagList& DefineBitsLossless2(uint16_t id, uint8_t format, uint16_t width, uint16_t height,
                               const std::vector<RGBA>& colors, const Bytes& pixels);
  // Any tag; bitmap tags always get the long header.
  TagList& Tag(uint16_t code, const Bytes& body, bool force_long = false);
  // Bytes written verbatim between tags (a broken header, a cut tag).
  TagList& RawBytes(const Bytes& bytes);

  int frame_count() const { return frames_; }
  // Every tag in order, with the End tag unless NoEnd() or End() was used.
  Bytes EncodeTags(int swf_version) const;

 private:
  struct Item {
    uint16_t code = 0;
    bool force_long = false;
    bool raw = false;  // body is written verbatim, without a header
    Bytes body;
    std::unique_ptr<DeferredBody> deferred;  // written after body
  };
  Item& Add(uint16_t code, bool force_long = false);
  TagList& AddShape(uint16_t code, int version, uint16_t id, const Shape& shape);
  TagList& AddImport(uint16_t code, const std::string& url, const std::vector<Asset>& assets,
                     bool v2, uint8_t download);

  std::vector<Item> items_;
  int frames_ = 0;
  bool ended_ = false;
  bool no_end_ = false;
};

class Sprite : public TagList {
 public:
  explicit Sprite(uint16_t id) : id_(id) {}
  // The frame count written; by default the number of ShowFrame tags.
  Sprite& SetFrameCount(uint16_t count);
  uint16_t id() const { return id_; }
  // id, frame count and tags: the DefineSprite body.
  void EncodeBody(Writer& w, int swf_version) const;

 private:
  uint16_t id_;
  bool has_frame_count_ = false;
  uint16_t frame_count_ = 0;
};

class Movie : public TagList {
 public:
  explicit Movie(int version = 6);

  Movie& SetVersion(uint8_t version);
  Movie& Compressed(bool on = true);
  Movie& SetFrameSize(const Rect& r);
  Movie& SetFrameRate(double fps);       // rounded to 8.8
  Movie& SetFrameRate88(uint16_t rate);  // 8.8 as written
  Movie& SetFrameCount(uint16_t count);
  // The file-length field as written (default: the true uncompressed size).
  Movie& SetFileLength(uint32_t length);

  int version() const { return version_; }
  // The whole file.
  Bytes Finish() const;
  // The whole file as text, as a server serves it or a file holds it.
  std::string FinishText() const;
  bool WriteTo(const std::string& path) const;

 private:
  uint8_t version_;
  bool compressed_ = false;
  Rect frame_ = PixelRect(320, 240);
  uint16_t rate_ = 12 << 8;
  bool has_frame_count_ = false;
  uint16_t frame_count_ = 0;
  bool has_file_length_ = false;
  uint32_t file_length_ = 0;
};

// zlib's compression of the bytes.
Bytes Compress(const Bytes& bytes);

// A "CWS" file inflated into its "FWS" form (the header's length field is
// kept); the bytes unchanged when they are not compressed. Empty on failure.
Bytes Uncompress(const Bytes& swf);
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace swftest

#endif  // TESTS_SUPPORT_SWF_BUILDER_H_
