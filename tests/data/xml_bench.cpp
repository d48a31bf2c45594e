// Parsing (with freeing the tree) and writing a 1 MB XML document (bytes
// per second of text).
#include <benchmark/benchmark.h>

#include <string>

#include "player/data/xml_document.h"
#include "player/data/xml_node.h"
#include "player/data/xml_node_lists.h"
#include "player/runtime/string_buffer.h"
#include "tests/core/bench_player.h"

namespace {

// About 1 MB of records with attributes, entities, text and CDATA.
std::string MegabyteDocument() {
  std::string text = "<?xml version=\"1.0\"?><catalog>\n";
  for (int i = 0; text.size() < (1u << 20); ++i) {
    text += "  <item id=\"i" + std::to_string(i) +
            "\" kind='fruit'><name>apple &amp; pear</name><note><![CDATA[fresh <today>]]>"
            "</note>price: " + std::to_string(i % 97) + "</item>\n";
  }
  text += "</catalog>\n";
  return text;
}

void BM_XmlParse(benchmark::State& state) {
  BenchPlayer bench;
  CorePlayer& player = bench.player();
  const std::string text = MegabyteDocument();
  for (auto _ : state) {
    XMLNode* document = XmlDocument::New(&player, text.c_str());
    if (!document || document->status != 0) state.SkipWithError("parse failed");
    // Timed too: a document's life ends with its tree freed, and a teardown
    // that grew faster than the tree went unseen while it was left out.
    player.xml_registry().Clear();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond);

void BM_XmlSerialize(benchmark::State& state) {
  BenchPlayer bench;
  CorePlayer& player = bench.player();
  const std::string text = MegabyteDocument();
  XMLNode* document = XmlDocument::New(&player, text.c_str());
  size_t written = 0;
  for (auto _ : state) {
    StringBuffer out(player.HeapAllocator(), 16);
    XmlDocument::ToString(document, &out);
    written = out.length();
    benchmark::DoNotOptimize(out.c_str());
  }
  if (written < text.size() / 2) state.SkipWithError("write failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(written));
  player.xml_registry().Clear();
}
BENCHMARK(BM_XmlSerialize)->Unit(benchmark::kMillisecond);

}  // namespace
