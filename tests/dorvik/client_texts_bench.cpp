// The text conversions every host text of the engine goes through: a
// kilobyte of mixed UTF-8 (ASCII, two- and three-byte characters) to
// UTF-16, assuming UTF-8 and not, and a UTF-16 text back to a C string.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/host_options.h"

namespace {

std::string MixedText() {
  std::string text;
  while (text.size() < 1000) text += "caf\xC3\xA9 \xE2\x82\xAC 42 ";
  return text;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
  HostOptions options;
  options.assumeUTF8 = static_cast<int>(state.range(0));
  ClientObject::SetHostOptions(&options);
  const std::string text = MixedText();
  std::vector<uint16_t> out(text.size() + 1);
  for (auto _ : state) {
    uint32_t count = static_cast<uint32_t>(text.size());
    int extra = 0;
    benchmark::DoNotOptimize(ClientObject::UTF8ToUTF16(out.data(), &count, text.c_str(), &extra));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
  ClientObject::SetHostOptions(nullptr);
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(0)->Arg(1);

void BM_CStringFromUtf16(benchmark::State& state) {
  std::vector<uint16_t> units(1000, 'w');
  const EI_Text text = {units.data(), kTextUTF16, static_cast<uint32_t>(units.size())};
  for (auto _ : state) {
    char* s = ClientObject::CStringFromEI_Text(&text);
    benchmark::DoNotOptimize(s);
    DV_FREE(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * units.size() * 2);
}
BENCHMARK(BM_CStringFromUtf16);

}  // namespace
