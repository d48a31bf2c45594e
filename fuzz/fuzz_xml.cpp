// XML text as XML.parseXML and a loaded document give it to the document
// builder (the tokenizer underneath), on a player kept across inputs; the
// document is then written back and deep-copied as scripts do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_host.h"
#include "player/core/core_player.h"
#include "player/data/xml_node.h"
#include "player/data/xml_document.h"
#include "player/runtime/string_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CorePlayer* player = fuzzhost::SharedPlayer();
  if (!player) return 0;
  const std::string text = fuzzhost::Text(data, size);
  XMLNode* document = XmlDocument::New(player, nullptr);
  if (!document) return 0;
  XmlDocument::ParseXML(document, text.c_str(), player);
  StringBuffer out(player->HeapAllocator(), 10);
  XmlDocument::ToString(document, &out);
  XMLNode* copy = document->Clone(true);
  if (copy) {
    StringBuffer again(player->HeapAllocator(), 10);
    copy->ToString(&again);
  }
  return 0;
}
