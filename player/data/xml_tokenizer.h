// Cuts an XML or HTML text into tokens, one per call: tags, text runs, the
// XML and DOCTYPE declarations, CDATA sections and comments. Shared by the
// XML parser, the HTML reader of text fields, the policy-file reader and
// the script's token native.
#ifndef PLAYER_DATA_XML_TOKENIZER_H_
#define PLAYER_DATA_XML_TOKENIZER_H_

#include <cstddef>
#include <cstdint>

class Allocator;
class CodePageConverter;
class ScriptPlayer;

// One attribute of a tag: copies of its name and value.
struct XmlAttribute {
  XmlAttribute* next;
  char* name;
  char* value;
  Allocator* allocator;
};

struct XmlToken {
  // Token kinds.
  static constexpr int32_t kNone = 0;
  static constexpr int32_t kTag = 1;
  static constexpr int32_t kText = 3;
  static constexpr int32_t kXmlDeclaration = 4;
  static constexpr int32_t kDoctype = 5;
  static constexpr int32_t kCData = 6;
  static constexpr int32_t kComment = 7;

  void Init(Allocator* allocator);
  // Frees the text and the attributes, and empties the token.
  void Clear();
  // The value of the first attribute named so (ASCII case ignored): the
  // list is newest first, so a name given twice yields its last value in
  // the document. Null when none.
  const char* GetAttribute(const char* name) const;
  // The attribute read as a base-10 integer (leading whitespace, a sign,
  // anything after the digits); saturates at the int32 range. False when
  // it is missing or holds no digit.
  bool GetIntAttribute(const char* name, int32_t* value) const;

  // Copies n bytes of source as the text (inline below 32 bytes); false
  // when no block can be had.
  bool SetText(const char* source, size_t n);
  // Pushes an attribute at the head of the list; it takes the two texts
  // (blocks of the token's allocator). When the record cannot be had the
  // attribute is dropped (texts freed) and the answer is false.
  bool AddAttribute(char* name, char* value);

  int32_t kind;
  char* text;              // the inline buffer or an allocated block
  char inline_text[32];
  uint8_t empty;           // the tag ended with "/>"
  // An attribute of the tag was dropped for want of memory: a reader that
  // must not judge a tag by part of it refuses the tag.
  uint8_t lost_attribute;
  XmlAttribute* attributes;  // most recently read first
  int32_t source_offset;
  int32_t source_length;
  Allocator* allocator;
};

class XmlTokenizer {
 public:
  // Status codes of NextToken.
  static constexpr int32_t kTokenRead = 0;
  static constexpr int32_t kEnd = -1;
  static constexpr int32_t kOpenCData = -2;
  static constexpr int32_t kOpenXmlDeclaration = -3;
  static constexpr int32_t kOpenDoctype = -4;
  static constexpr int32_t kOpenComment = -5;
  static constexpr int32_t kBadElement = -6;
  static constexpr int32_t kNoMemory = -7;
  static constexpr int32_t kOpenAttributeValue = -8;

  explicit XmlTokenizer(Allocator* allocator);
  // Frees the source when it is a copy.
  ~XmlTokenizer();
  XmlTokenizer(const XmlTokenizer&) = delete;
  XmlTokenizer& operator=(const XmlTokenizer&) = delete;

  // The text to read (a copy with copy), decoded as the version and the
  // code-page flag say; 0.
  int32_t SetInput(const char* text, int swf_version, bool use_codepage, bool copy,
                   bool ignore_white);
  // Reads the next token into token: kTokenRead, kEnd after the last, or
  // another negative code for malformed text or a lack of memory.
  int32_t NextToken(ScriptPlayer* player, XmlToken* token);

  // Where the next token lies: start and length; false at the end. The
  // cursor moves behind it (never past the terminating NUL).
  bool FindTokenExtent(const char** start, size_t* length);
  // Reads the token within the extent, never past its end.
  int32_t ScanToken(CodePageConverter* converter, const char* start, size_t length,
                    XmlToken* token);

  // The reader's state.
  const char* source_ = nullptr;
  const char* cursor_ = nullptr;
  bool ignore_white_ = false;
  int swf_version_ = 0;
  uint8_t source_encoding_ = 0;
  uint8_t use_codepage_ = 0;
  bool condense_white_ = false;
  bool owns_source_ = false;
  Allocator* allocator_;
};

// Whitespace of XML texts: tab, line feed, carriage return and space only.
inline bool IsXmlWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Decodes in place the numeric references and the six named entities
// (amp, lt, gt, quot, apos, nbsp); the text never grows. Numbers give raw
// bytes below SWF 6, from SWF 6 UTF-8 (through the host code page with
// use_codepage and a converter). True when anything was decoded.
bool DecodeXmlEntities(char* text, int swf_version, bool use_codepage,
                       CodePageConverter* converter, Allocator* allocator);
// Every run of whitespace becomes one space, in place.
void CollapseWhitespace(char* text);

#endif  // PLAYER_DATA_XML_TOKENIZER_H_
