// Cuts an XML or HTML text into tokens, one per call: tags, text runs, the
// XML and DOCTYPE declarations, CDATA sections and comments. Shared by the
// XML parser, the HTML reader of text fields, the policy-file reader and
// the script's token native.
#ifndef PLAYER_DATA_XML_TOKENIZER_H_
#define PLAYER_DATA_XML_TOKENIZER_H_

#include <cstdint>

class Allocator;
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

  int32_t kind;
  char* text;              // the inline buffer or an allocated block
  char inline_text[32];
  uint8_t empty;           // the tag ended with "/>"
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
  static constexpr int32_t kNoMemory = -7;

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

#endif  // PLAYER_DATA_XML_TOKENIZER_H_
