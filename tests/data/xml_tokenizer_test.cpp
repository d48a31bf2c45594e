// The XML tokenizer and its entity decoding: tags with attributes newest
// first, the status codes of malformed tags, values and unterminated
// constructs, version rules (line breaks in values, numeric references),
// ignoreWhite and condenseWhite, and that short names cost no allocation.
#include "player/data/xml_tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/runtime/unicode_text.h"
#include "tests/support/test_allocator.h"

namespace {

// The status is the one that ended the read: kEnd or an error code. Tokens read before an error
// stay in the list, so a test can check either part.
struct Read {
  int32_t status;
  std::vector<std::string> tokens;  // "kind:text" of each token read
};

// Builds the strings the expectations compare: kind, colon, text, a slash if the token is empty,
// then the attributes in list order. An empty tag a with b written before c gives "1:a/ c=y b=x".
// A closing tag has its slash in the text itself, as in "1:/item".
std::string Describe(const XmlToken& token) {
  std::string out = std::to_string(token.kind) + ":" + token.text;
  if (token.empty) out += "/";
  for (const XmlAttribute* a = token.attributes; a; a = a->next) {
    out += std::string(" ") + a->name + "=" + a->value;
  }
  return out;
}

// Every token of the text until a non-zero status.
Read ReadAll(const std::string& text, int version = 7, bool ignore_white = false,
             bool condense = false, TestAllocator* counting = nullptr) {
  TestAllocator own;
  TestAllocator* heap = counting ? counting : &own;
  Read out;
  {
    // The inner scope destroys the tokenizer before the live count is checked, so a block its
    // destructor failed to free would show up as a leak.
    XmlTokenizer tokenizer(heap);
    tokenizer.SetInput(text.c_str(), version, false, false, ignore_white);
    tokenizer.condense_white_ = condense;
    XmlToken token;
    token.Init(heap);
    // The bound turns a tokenizer that never reaches its end into a failed test instead of a hang;
    // the status would then still be kTokenRead.
    for (int guard = 0; guard < 1000; ++guard) {
      out.status = tokenizer.NextToken(nullptr, &token);
      if (out.status != XmlTokenizer::kTokenRead) break;
      out.tokens.push_back(Describe(token));
    }
    token.Clear();
  }
  // Makes each read a leak check too, error paths included. A heap passed in by the test must
  // therefore have no live blocks at the call.
  EXPECT_EQ(0, heap->live) << text;
  return out;
}

// The closing tag has no opening partner and is still read: pairing tags is not the tokenizer's
// job. In the CDATA section "]]" followed by b is content, because the section ends only at the
// full "]]>".
TEST(XmlTokenizer, ReadsTagsWithTheirAttributesNewestFirst) {
  const Read r = ReadAll("<a  b = 'x' c=\"y\"/></item>text<?xml v='1'?><!-- c --><![CDATA[a]]b]]>");
  EXPECT_EQ(XmlTokenizer::kEnd, r.status);
  EXPECT_EQ(r.tokens, (std::vector<std::string>{"1:a/ c=y b=x", "1:/item", "3:text",
                                               "4:<?xml v='1'?>", "7: c ", "6:a]]b"}));
}

// A tag's range covers just its name, a CDATA range leaves out the markers, and a text range
// counts undecoded bytes: "x &amp; y" is 9 bytes long although it decodes to 5.
TEST(XmlTokenizer, SourceRangesCoverTheRawText) {
  TestAllocator heap;
  const std::string text = "<name a='1'>x &amp; y<![CDATA[z]]>";
  XmlTokenizer tokenizer(&heap);
  tokenizer.SetInput(text.c_str(), 7, false, false, false);
  XmlToken token;
  token.Init(&heap);
  std::vector<std::string> ranges;
  while (tokenizer.NextToken(nullptr, &token) == XmlTokenizer::kTokenRead) {
    ranges.push_back(text.substr(static_cast<size_t>(token.source_offset),
                                 static_cast<size_t>(token.source_length)));
  }
  token.Clear();
  EXPECT_EQ(ranges, (std::vector<std::string>{"name", "x &amp; y", "z"}));
}

// The code tells which construct was open when the text went wrong. A tag cut outside a value
// gives -6, a cut inside a quoted value -8. Before version 7 a line break in a value also ends in
// -8. In the DOCTYPE row the '>' of the ENTITY lies inside the brackets and closes nothing, so the
// final '>' is missing and the result is -4.
TEST(XmlTokenizer, MalformedInputGivesItsCode) {
  struct Case {
    const char* text;
    int version;
    int32_t want;
  };
  const Case cases[] = {
      {"<>", 7, -6},
      {"< a>", 7, -6},
      {"</>", 7, -6},
      {"<a b>", 7, -6},
      {"<a b=x>", 7, -6},
      {"<a =\"x\">", 7, -6},
      {"<a t='1<2'>", 7, -6},
      {"<a", 7, -6},
      {"<a b='1'", 7, -6},
      {"<a t='1", 7, -8},
      {"<a t='1\n2'/>", 6, -8},
      {"<a t='1\r2'/>", 5, -8},
      {"<![CDATA[abc", 7, -2},
      {"<![CDATA[abc]]", 7, -2},
      {"<?xml version='1.0'", 7, -3},
      {"<!DOCTYPE a [<!ENTITY b 'c'>]", 7, -4},
      {"<!-- x", 7, -5},
      {"", 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, ReadAll(c.text, c.version).status);
  }
}

// The same text gives -8 in version 6, so the version passed to SetInput alone decides the
// outcome. The break is kept in the value as it is.
TEST(XmlTokenizer, LineBreaksInValuesAreAcceptedFromSwf7) {
  const Read r = ReadAll("<a t='1\n2'/>", 7);
  EXPECT_EQ(XmlTokenizer::kEnd, r.status);
  EXPECT_EQ(r.tokens, (std::vector<std::string>{"1:a/ t=1\n2"}));
}

// The declaration of b is kept as raw text and never applied, so the later reference stays "&b;".
TEST(XmlTokenizer, DoctypeWithAnInternalSubsetIsOneUnexpandedToken) {
  const Read r = ReadAll("<!DOCTYPE a [<!ENTITY b 'c'>]><a>&b;</a>");
  EXPECT_EQ(XmlTokenizer::kEnd, r.status);
  EXPECT_EQ(r.tokens, (std::vector<std::string>{"5:<!DOCTYPE a [<!ENTITY b 'c'>]>", "1:a",
                                               "3:&b;", "1:/a"}));
}

// The flag drops a text token made up wholly of whitespace, but does not trim others: " x " keeps
// both spaces. Input of whitespace alone goes straight to kEnd without an empty token.
TEST(XmlTokenizer, IgnoreWhiteDropsOnlyWhitespaceRuns) {
  const std::string indented = "<a>\n  <b/>\n</a>\n";
  EXPECT_EQ(ReadAll(indented, 7, true).tokens, (std::vector<std::string>{"1:a", "1:b/", "1:/a"}));
  EXPECT_EQ(ReadAll(indented, 7, false).tokens,
            (std::vector<std::string>{"1:a", "3:\n  ", "1:b/", "3:\n", "1:/a", "3:\n"}));
  EXPECT_EQ(ReadAll("<a> x </a>", 7, true).tokens,
            (std::vector<std::string>{"1:a", "3: x ", "1:/a"}));
  EXPECT_EQ(XmlTokenizer::kEnd, ReadAll(" \t\r\n", 7, true).status);
  EXPECT_TRUE(ReadAll(" \t\r\n", 7, true).tokens.empty());
  // Only the four whitespace bytes count: a vertical tab is text.
  EXPECT_EQ(ReadAll("\v<a/>", 7, true).tokens, (std::vector<std::string>{"3:\v", "1:a/"}));
}

// Leading and trailing runs shrink to one space as well; they are not removed.
TEST(XmlTokenizer, CondenseWhiteMakesOneSpaceOfEachRun) {
  EXPECT_EQ(ReadAll("  a \t\n b  ", 7, false, true).tokens, (std::vector<std::string>{"3: a b "}));
}

// SetInput does not copy here, so any allocation would come from the tokens. The counter adds up
// over both reads: 31 characters leave it at 0, and the 32-character name accounts for the 1.
TEST(XmlTokenizer, ShortNamesAllocateNothing) {
  TestAllocator heap;
  const std::string name31(31, 'n');
  ReadAll("<" + name31 + "/><" + name31 + ">", 7, false, false, &heap);
  EXPECT_EQ(0, heap.allocs);
  ReadAll("<" + name31 + "x/>", 7, false, false, &heap);
  EXPECT_EQ(1, heap.allocs);  // 32 bytes take a block
}

// The 40-character name is too long to be stored without a block, so its allocation is the one
// that fails. In the second part the live check in ReadAll also shows that the attribute name
// already copied is given back.
TEST(XmlTokenizer, OutOfMemoryIsReported) {
  TestAllocator heap;
  heap.fail_next = true;
  EXPECT_EQ(XmlTokenizer::kNoMemory, ReadAll("<" + std::string(40, 'n') + "/>", 7, false, false, &heap).status);
  // A value that cannot be copied drops its attribute only.
  heap.fail_after = 1;  // the name copy succeeds, the value fails
  const Read r = ReadAll("<a b='1'/>", 7, false, false, &heap);
  EXPECT_EQ(XmlTokenizer::kEnd, r.status);
  EXPECT_EQ(r.tokens, (std::vector<std::string>{"1:a/"}));
}

TEST(XmlTokenizer, CopiedInputIsTheTokenizersOwn) {
  TestAllocator heap;
  std::string text = "<a/>";
  {
    XmlTokenizer tokenizer(&heap);
    tokenizer.SetInput(text.c_str(), 7, false, true, false);
    text[1] = 'b';
    XmlToken token;
    token.Init(&heap);
    ASSERT_EQ(XmlTokenizer::kTokenRead, tokenizer.NextToken(nullptr, &token));
    EXPECT_STREQ("a", token.text);
    token.Clear();
    // The one live block is the tokenizer's copy of the input; it goes when the tokenizer is
    // destroyed.
    EXPECT_EQ(1, heap.live);
  }
  EXPECT_EQ(0, heap.live);
  // If the copy cannot be allocated, the tokenizer behaves as if its input were empty: it reports
  // kEnd, not kNoMemory.
  XmlTokenizer failing(&heap);
  heap.fail_next = true;
  failing.SetInput("<a/>", 7, false, true, false);
  XmlToken token;
  token.Init(&heap);
  EXPECT_EQ(XmlTokenizer::kEnd, failing.NextToken(nullptr, &token));
}

// The list is newest first, so the first match is the value written last: "2" wins over "1".
// Integers skip leading spaces, stop at the first non-digit and clamp to the int32_t range. A
// missing attribute or one without digits returns false.
TEST(XmlToken, AttributesAreFoundByNameIgnoringCaseLastValueWins) {
  TestAllocator heap;
  XmlTokenizer tokenizer(&heap);
  tokenizer.SetInput("<a ID='1' id='2' n=' -12x' big='99999999999' neg='-99999999999' z='x'/>", 7,
                     false, false, false);
  XmlToken token;
  token.Init(&heap);
  ASSERT_EQ(XmlTokenizer::kTokenRead, tokenizer.NextToken(nullptr, &token));
  EXPECT_STREQ("2", token.GetAttribute("Id"));
  EXPECT_EQ(nullptr, token.GetAttribute("q"));
  int32_t n = 0;
  EXPECT_TRUE(token.GetIntAttribute("n", &n));
  EXPECT_EQ(-12, n);
  EXPECT_TRUE(token.GetIntAttribute("big", &n));
  EXPECT_EQ(INT32_MAX, n);
  EXPECT_TRUE(token.GetIntAttribute("neg", &n));
  EXPECT_EQ(INT32_MIN, n);
  EXPECT_FALSE(token.GetIntAttribute("z", &n));
  EXPECT_FALSE(token.GetIntAttribute("q", &n));
  token.Clear();
  EXPECT_EQ(0, heap.live);
}

// Decoding happens in place, so a buffer of the text plus its terminator has to be enough: no
// reference may decode to more bytes than it took up.
std::string Decode(const std::string& text, int version, bool use_codepage = false) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  DecodeXmlEntities(buffer.data(), version, use_codepage, nullptr, nullptr);
  return buffer.data();
}

// Number 20013 is 0x4E2D: version 5 stores it as those two bytes, high byte first, version 6 as
// three bytes of UTF-8. &nbsp; is the single byte A0 in both versions tested. Digits end at the
// first other character and the rest up to ';' is dropped, so "&#65abc;" gives "A". Decoded output
// is not decoded again.
TEST(DecodeXmlEntities, DecodesNumbersAndTheSixNames) {
  struct Case {
    const char* text;
    int version;
    const char* want;
  };
  const Case cases[] = {
      {"&#65;&#x42;&lt;&zz;", 7, "AB<&zz;"},
      {"&#X42;", 7, "&#X42;"},
      {"&#x;", 7, "&#x;"},
      {"&#65abc;", 7, "A"},
      {"&amp;&gt;&quot;&apos;&AMP;", 7, "&>\"'&AMP;"},
      {"&nbsp;", 7, "\xA0"},
      {"&nbsp;", 5, "\xA0"},
      {"&#20013;", 5, "\x4E\x2D"},
      {"&#20013;", 6, "\xE4\xB8\xAD"},
      {"&#233;", 7, "\xC3\xA9"},
      {"&#233;", 5, "\xE9"},
      {"a & b", 7, "a & b"},
      {"&&&amp;", 7, "&&&"},
      {"&amp;amp;", 7, "&amp;"},
      {"&#;", 7, "&#;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, Decode(c.text, c.version));
  }
  char plain[] = "no entity";
  EXPECT_FALSE(DecodeXmlEntities(plain, 7, false, nullptr, nullptr));
  char one[] = "&lt;";
  EXPECT_TRUE(DecodeXmlEntities(one, 7, false, nullptr, nullptr));
}

// Reads every code-page text as the two bytes "<" and the count of bytes,
// so a test sees what the decoder handed over.
class MarkingConverter : public CodePageConverter {
 public:
  // The caller owns the returned block and must free it through the same allocator. The count is
  // one character, so it is readable for texts of up to 9 bytes.
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    char* out = static_cast<char*>(allocator->Alloc(3));
    if (!out) return nullptr;
    out[0] = '<';
    out[1] = static_cast<char>('0' + strlen(text));
    out[2] = '\0';
    return out;
  }
  char* ConvertUTF8ToCodePage(Allocator*, const char*) override { return nullptr; }
};

// Conversion needs both the flag and version 6 or later. Each reference is converted by itself: 65
// is one byte and gives "<1", 20013 is two bytes and gives "<2".
TEST(DecodeXmlEntities, UseCodepageConvertsTheReferencesBytesFromSwf6) {
  TestAllocator heap;
  MarkingConverter converter;
  struct Case {
    const char* text;
    int version;
    bool use_codepage;
    const char* want;
  };
  for (const Case& c : {Case{"&#65;&#20013;", 6, true, "<1<2"}, Case{"&#65;", 6, false, "A"},
                        Case{"&#65;", 5, true, "A"}}) {
    SCOPED_TRACE(c.text);
    std::vector<char> buffer(c.text, c.text + strlen(c.text) + 1);
    DecodeXmlEntities(buffer.data(), c.version, c.use_codepage, &converter, &heap);
    EXPECT_STREQ(c.want, buffer.data());
  }
  EXPECT_EQ(0, heap.live);
}

// There is no time limit in the test: a scan to the end from every '&' would take about 2 * 10^12
// steps and show up as a hang.
TEST(DecodeXmlEntities, ALongRunOfAmpersandsStaysLinear) {
  // Two million '&' with no ';' anywhere: one look-ahead in all.
  std::string text(2000000, '&');
  EXPECT_EQ(text, Decode(text, 7));
  // Now a ';' exists, but it belongs to the last '&' alone; the two million before it must stay as
  // they are.
  text += "&lt;";
  EXPECT_EQ(std::string(2000000, '&') + "<", Decode(text, 7));
}

TEST(CollapseWhitespace, EveryRunBecomesOneSpace) {
  char text[] = "\t a\r\n\n b  ";
  CollapseWhitespace(text);
  EXPECT_STREQ(" a b ", text);
}

}  // namespace
