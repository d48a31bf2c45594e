// The XML tokenizer's operations until the tokenizer is built: a tokenizer
// without input that reads no token. The work that builds it moves the
// bodies to their own file and removes them here.
#include "player/data/xml_tokenizer.h"

void XmlToken::Init(Allocator* token_allocator) {
  kind = kNone;
  text = inline_text;
  inline_text[0] = '\0';
  empty = 0;
  attributes = nullptr;
  source_offset = 0;
  source_length = 0;
  allocator = token_allocator;
}

void XmlToken::Clear() {}

XmlTokenizer::XmlTokenizer(Allocator* allocator) : allocator_(allocator) {}
XmlTokenizer::~XmlTokenizer() {}

int32_t XmlTokenizer::SetInput(const char* /*text*/, int /*swf_version*/, bool /*use_codepage*/,
                               bool /*copy*/, bool /*ignore_white*/) {
  return 0;
}

int32_t XmlTokenizer::NextToken(ScriptPlayer* /*player*/, XmlToken* /*token*/) { return kEnd; }
