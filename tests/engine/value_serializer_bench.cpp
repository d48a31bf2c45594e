// The stored record of a SharedObject's data: writing and reading a tree of
// 1000 small objects (each with a number, a text and a back reference to a
// shared object), as a flush and a load do. The counters report records
// per second and bytes per record.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/data/security_context_scope.h"
#include "player/data/value_serializer.h"
#include "player/script/as_object.h"
#include "player/script/operand_stack.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

struct Setup {
  std::unique_ptr<enginetest::EngineDriver> driver;
  AsObject* tree = nullptr;
};

bool Prepare(Setup* s) {
  swftest::Movie movie(8);
  // Its strings from a constant pool, as compilers write them.
  swftest::Actions& a = movie.DoAction().PoolStrings();
  if (!swftest::WriteScript(&a, R"(
    shared = {kind: "shared"};
    tree = {};
  )")) {
    return false;
  }
  a.Stop();
  movie.ShowFrame();
  s->driver = std::make_unique<enginetest::EngineDriver>();
  if (!s->driver->Load(movie.Finish())) return false;
  s->driver->Run(1);
  CorePlayer* player = s->driver->player();
  AsValue* tree = player->level_zero()->script_object.GetPropertyValue("tree");
  AsValue* shared = player->level_zero()->script_object.GetPropertyValue("shared");
  if (!tree || !shared) return false;
  s->tree = tree->GetObject();
  Allocator* cells = player->ScriptAllocator();
  for (int i = 0; i < 1000; ++i) {
    ScopedValue item(cells);
    AsObject* o = item.value.NewObject(player, false);
    if (!o) return false;
    o->SetNumberProperty("n", FixedNumber(i), 0, 0);
    o->SetStringProperty("text", "a short text", 0);
    o->SetPropertyByName("shared", shared, 0, 0, false);
    const std::string name = "item" + std::to_string(i);
    s->tree->SetPropertyByName(name.c_str(), &item.value, 0, 0, false);
  }
  return true;
}

void BM_WriteAndReadRecord(benchmark::State& state) {
  Setup s;
  if (!Prepare(&s)) {
    state.SkipWithError("no player");
    return;
  }
  CorePlayer* player = s.driver->player();
  SecurityContextScope scope(player);
  scope.Enter(s.driver->security_context());
  StoredRecordHeader header;
  header.name = "bench";
  int64_t bytes = 0;
  for (auto _ : state) {
    ValueSerializer writer(player, false);
    bool empty = true;
    const int32_t size = writer.WriteRecord(header, s.tree, &empty);
    ScopedValue holder(player->ScriptAllocator());
    AsObject* data = holder.value.NewObject(player, false);
    ValueSerializer reader(writer.stream().data(), size, player, false);
    StoredRecordHeader read_header;
    read_header.name = "bench";
    benchmark::DoNotOptimize(reader.ReadRecord(&read_header, data));
    bytes = size;
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteAndReadRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
