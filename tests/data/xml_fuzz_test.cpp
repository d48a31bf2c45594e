// A bounded fuzz loop over the XML parser, writer and copier: seeded
// mutations and cuts of a small corpus go through parseXML, toString and
// cloneNode(true) in movies of SWF 5, 6 and 7. Nothing may crash or read
// out of bounds (the sanitizer build runs it), and a deep copy must write
// the same text as its original.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "player/data/xml_document.h"
#include "player/data/xml_node.h"
#include "player/data/xml_node_lists.h"
#include "player/data/xml_tokenizer.h"
#include "player/runtime/string_buffer.h"
#include "tests/core/native_call_fixture.h"

namespace {

const char* const kCorpus[] = {
    ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE r [<!ENTITY e 'v'>]><r a='1' b=\"2\">"
     "<x:c xmlns:x='urn:x'>t &amp; &#65;&#x42;&nbsp;</x:c><![CDATA[<raw>]]><!-- c --><e/></r>"),
    "<a><b><c><d>deep</d></c></b></a>",
    "<list>\n  <item id='one'>1</item>\n  <item id='two'>&lt;2&gt;</item>\n</list>\n",
    "text only &#20013; &zz; &",
    "<a t='1\n2' u=\"&quot;\"/>",
};

// Bytes that steer the tokenizer into its special cases.
const char kSpecial[] = "<>/&;'\"=![]-?# \n\tax";

std::string Mutate(const std::string& seed, std::mt19937& random) {
  std::string text = seed;
  const int edits = static_cast<int>(random() % 6);
  for (int i = 0; i < edits && !text.empty(); ++i) {
    const size_t at = random() % text.size();
    const char c = (random() % 3 == 0) ? static_cast<char>(random() % 255 + 1)
                                       : kSpecial[random() % (sizeof kSpecial - 1)];
    switch (random() % 4) {
      case 0: text[at] = c; break;
      case 1: text.insert(at, 1, c); break;
      case 2: text.erase(at, 1 + random() % 4); break;
      default: text.resize(at); break;  // a cut
    }
  }
  return text;
}

class XmlFuzz : public movietest::NativeCallTest {
 protected:
  std::string Write(XMLNode* node, bool document) {
    StringBuffer out(player().HeapAllocator(), 10);
    if (document) {
      XmlDocument::ToString(node, &out);
    } else {
      node->ToString(&out);
    }
    return std::string(out.c_str(), out.length());
  }
};

TEST_F(XmlFuzz, MutatedAndCutDocumentsParseWriteAndCopy) {
  for (int version : {5, 6, 7}) {
    Play(version);
    std::mt19937 random(static_cast<uint32_t>(version));
    for (int round = 0; round < 1500; ++round) {
      const std::string text =
          Mutate(kCorpus[round % (sizeof kCorpus / sizeof kCorpus[0])], random);
      SCOPED_TRACE(round);
      XMLNode* document = XmlDocument::New(&player(), nullptr);
      ASSERT_NE(nullptr, document);
      XmlDocument::ParseXML(document, text.c_str(), &player());
      EXPECT_LE(document->status, 0);
      EXPECT_GE(document->status, -10);
      const std::string written = Write(document, true);
      XMLNode* copy = document->Clone(true);
      ASSERT_NE(nullptr, copy);
      EXPECT_EQ(Write(document, false), Write(copy, false));
      // What the writer made parses again without touching memory it
      // should not (whatever its status).
      XMLNode* again = XmlDocument::New(&player(), written.c_str());
      ASSERT_NE(nullptr, again);
      copy->Release();
      player().xml_registry().Clear();
    }
  }
}

TEST(XmlFuzzDecoding, RandomTextsDecodeInPlaceWithinTheirBytes) {
  std::mt19937 random(49);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = static_cast<int>(random() % 24);
    for (int i = 0; i < n; ++i) {
      text += (random() % 2) ? kSpecial[random() % (sizeof kSpecial - 1)]
                             : "0123456789abcdefxX#&;"[random() % 21];
    }
    std::string buffer = text;
    DecodeXmlEntities(&buffer[0], static_cast<int>(5 + random() % 3), false, nullptr, nullptr);
    EXPECT_LE(strlen(buffer.c_str()), text.size());
  }
}

}  // namespace
