// The record reader and writer of SharedObject data over hostile input:
// stored records are outside input, so every cut, count and nesting that a
// record can claim is tried against a player made by the engine driver.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/data/security_context_scope.h"
#include "player/data/shared_object_manager.h"
#include "player/data/value_serializer.h"
#include "player/script/as_object.h"
#include "player/script/operand_stack.h"
#include "player/script/security_context.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using Bytes = std::vector<uint8_t>;

// A record of the name "r" around the given member bytes.
Bytes RecordAround(const Bytes& members) {
  // Seventeen bytes come before the members: the signature, six fixed bytes, a two-byte big-endian
  // name length of 1, the name itself and four zero bytes. The name has to stay "r", as Read asks
  // for that one.
  Bytes body = {'T', 'C', 'S', 'O', 0, 4, 0, 0, 0, 0, 0, 1, 'r', 0, 0, 0, 0};
  for (uint8_t b : members) body.push_back(b);
  const uint32_t n = static_cast<uint32_t>(body.size());
  Bytes out;
  // The length is big-endian and counts the body only, not these six leading bytes. For
  // Member({99}) the members take 5 bytes, so n is 17 + 5 = 22 and the last four bytes are 0, 0,
  // 0, 22.
  for (uint8_t b : {uint8_t{0x00}, uint8_t{0xBF}, static_cast<uint8_t>(n >> 24),
                    static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(n)}) {
    out.push_back(b);
  }
  for (uint8_t b : body) out.push_back(b);
  return out;
}

// Member "m": a value given as bytes, then the flags byte.
Bytes Member(const Bytes& value) {
  // The name is a two-byte big-endian length and its characters, so Member({7, 0, 9}) gives 0, 1,
  // 'm', 7, 0, 9, 0. The value is copied unchecked, which lets a case claim more than it holds.
  Bytes out = {0, 1, 'm'};
  for (uint8_t b : value) out.push_back(b);
  out.push_back(0);
  return out;
}

// Runs one frame of a small movie so that its script leaves an object graph on the root, then
// lends the tests that player inside an entered security context. Write and Read are inverse
// helpers over the same record name.
class ValueSerializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swftest::Movie movie(8);
    swftest::Actions& a = movie.DoAction();
    std::string error;
    // The graph makes the writer meet an object twice (a and b are both shared) and a cycle
    // (self), besides numbers, texts, a date and nested objects. The tree ends with seven members,
    // a number the first test counts on.
    ASSERT_TRUE(swftest::WriteScript(&a, R"(
      shared = {name: "shared", list: [1, "two", null, undefined, true]};
      tree = {n: 1.5, s: "text", a: shared, b: shared, when: new Date(2020, 1, 2), deep: {x: {y: {z: 1}}}};
      tree.self = tree;
    )", &error)) << error;
    a.Stop();
    movie.ShowFrame();
    driver_ = std::make_unique<EngineDriver>();
    ASSERT_TRUE(driver_->Load(movie.Finish()));
    // The frame script has to run before RootMember can find shared and tree.
    driver_->Run(1);
    player_ = driver_->player();
    scope_ = std::make_unique<SecurityContextScope>(player_);
    scope_->Enter(driver_->security_context());
  }
  void TearDown() override {
    // The scope was built on the driver's player, so it has to end while the driver still exists.
    scope_.reset();
    driver_.reset();
  }

  // Gives null when the root has no such variable, so the tests assert on the result before using
  // it. The caller does not own the object.
  AsObject* RootMember(const char* name) {
    AsValue* v = player_->movies().level_zero()->script_object.GetPropertyValue(name);
    return v ? v->GetObject() : nullptr;
  }
  // Returns a copy of the record, since the stream belongs to the local writer and ends with it. A
  // failed write comes back as an empty vector.
  Bytes Write(AsObject* data) {
    ValueSerializer writer(player_, false);
    StoredRecordHeader header;
    header.name = "r";
    bool empty = true;
    const int32_t size = writer.WriteRecord(header, data, &empty);
    if (size <= 0) return Bytes();
    return Bytes(writer.stream().data(), writer.stream().data() + size);
  }
  // Reads the bytes into a fresh object that holds "keep": 1; whether the
  // record was taken, with the object's member count in *members.
  bool Read(const Bytes& bytes, int* members = nullptr) {
    ScopedValue holder(player_->ScriptAllocator());
    AsObject* data = holder.value.NewObject(player_, false);
    if (!data) return false;
    FixedNumber one(1);
    // This member tells a refused record from one that was partly applied: after a refusal the
    // count has to be 1 still, and after a good read it adds to the record's own members.
    data->SetNumberProperty("keep", one, 0, 0);
    ValueSerializer reader(bytes.data(), static_cast<int32_t>(bytes.size()), player_, false);
    StoredRecordHeader header;
    header.name = "r";
    const bool taken = reader.ReadRecord(&header, data);
    if (members) *members = data->CountProperties();
    if (!taken) {
      EXPECT_EQ(1, data->CountProperties());  // left as it was
    }
    return taken;
  }

  std::unique_ptr<EngineDriver> driver_;
  // Borrowed from driver_, so it is valid only between SetUp and TearDown.
  CorePlayer* player_ = nullptr;
  std::unique_ptr<SecurityContextScope> scope_;
};

TEST_F(ValueSerializerTest, AGoodRecordReadsBackAndEveryCutOfItIsRefused) {
  AsObject* tree = RootMember("tree");
  ASSERT_NE(nullptr, tree);
  const Bytes good = Write(tree);
  // Makes sure that the loop over the cuts below has a record of some length to work on.
  ASSERT_GT(good.size(), 100u);
  int members = 0;
  ASSERT_TRUE(Read(good, &members));
  EXPECT_EQ(1 + 7, members);  // keep and the tree's seven
  // Tries each proper prefix, from no bytes at all up to one byte short of the whole. Read also
  // checks each time that the target object kept only its own member.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(Read(Bytes(good.begin(), good.begin() + n))) << "cut at " << n;
  }
}

TEST_F(ValueSerializerTest, HostileRecordsFailWithoutLargeAllocationsOrDeepRecursion) {
  Bytes nested;
  constexpr int kLevels = 100000;
  // Each level is four bytes: the object marker, a name length of 1 and the name "a", whose value
  // is the next level. With the closing 5 that makes 400,001 bytes, and a reader that recursed
  // without a bound would go 100,000 calls deep.
  for (int i = 0; i < kLevels; ++i) {
    for (uint8_t b : {uint8_t{3}, uint8_t{0}, uint8_t{1}, uint8_t{'a'}}) nested.push_back(b);
  }
  nested.push_back(5);
  struct Case {
    const char* what;
    Bytes record;
    // Whether ReadRecord accepts the record as a whole. A bad value inside does not always refuse
    // it.
    bool taken;
  };
  // Counts are big-endian. The short string claims 0xFFFF = 65,535 characters where only 'x' and
  // the flags byte remain, and the long count 0xFF000001 would be negative as a signed 32-bit
  // number. The strict array needs its claimed elements and fails, while the other array is closed
  // by an empty name and a 9, so its count does not decide the outcome.
  const Case cases[] = {
      {"a reference past the table reads as undefined", RecordAround(Member({7, 0, 9})), true},
      {"a strict array of 0xFFFFFFFF elements in 20 bytes",
       RecordAround(Member({10, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0})), false},
      {"an array claiming 0xFFFFFFFF elements keeps its members",
       RecordAround(Member({8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 9})), true},
      {"a short string count past the end", RecordAround(Member({2, 0xFF, 0xFF, 'x'})), false},
      {"a long string count past the end",
       RecordAround(Member({12, 0x7F, 0xFF, 0xFF, 0xFF, 'x'})), false},
      {"a long string count with the top bit", RecordAround(Member({12, 0xFF, 0, 0, 1, 'x'})),
       false},
      {"an XML text count past the end", RecordAround(Member({15, 0x10, 0, 0, 0})), false},
      {"a typed class name past the end", RecordAround(Member({16, 0x40, 0})), false},
      {"a date cut short", RecordAround(Member({11, 0, 0, 0})), false},
      {"a record length past the data", Bytes{0x00, 0xBF, 0x7F, 0xFF, 0xFF, 0xFF, 'T', 'C',
                                               'S', 'O', 0, 4},
       false},
      {"another record code", Bytes{0x00, 0xFF, 0, 0, 0, 4, 'T', 'C', 'S', 'O', 0, 4}, false},
      {"100,000 nested objects", RecordAround(Member(nested)), false},
      {"an unknown marker ends its value", RecordAround(Member({99})), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.taken, Read(c.record)) << c.what;
  }
}

TEST_F(ValueSerializerTest, TheWriterFailsWholeBeyondItsBounds) {
  // Nesting deeper than the bound.
  ScopedValue root(player_->ScriptAllocator());
  AsObject* top = root.value.NewObject(player_, false);
  ASSERT_NE(nullptr, top);
  AsObject* at = top;
  // Hangs kMaxDepth + 2 objects below top, one inside the other, which is past the bound however
  // top itself is counted.
  for (int i = 0; i <= ValueSerializer::kMaxDepth + 1; ++i) {
    ScopedValue child(player_->ScriptAllocator());
    AsObject* next = child.value.NewObject(player_, false);
    ASSERT_NE(nullptr, next);
    at->SetPropertyByName("c", &child.value, 0, 0, false);
    // The raw pointer outlives child because the parent's property now holds the object.
    at = next;
  }
  // An empty result means that WriteRecord gave no positive size, so no shortened record passes
  // for a good one.
  EXPECT_TRUE(Write(top).empty());
  // More objects than 16-bit references reach.
  ScopedValue wide(player_->ScriptAllocator());
  AsObject* array = wide.value.NewArray(player_);
  ASSERT_NE(nullptr, array);
  // The array takes a place in the object table too, so the table fills before the last elements
  // are reached.
  for (int32_t i = 0; i < ValueSerializer::kMaxObjects + 10; ++i) {
    ScopedValue element(player_->ScriptAllocator());
    ASSERT_NE(nullptr, element.value.NewObject(player_, false));
    array->SetElement(i, &element.value, false);
  }
  ScopedValue probe(player_->ScriptAllocator());
  array->GetElement(5, &probe.value);
  ASSERT_NE(nullptr, probe.value.GetObject());
  {
    // The block ends the writer before the last check, which looks at what its destruction leaves
    // on the objects.
    ValueSerializer writer(player_, false);
    EXPECT_FALSE(writer.WriteValue(&wide.value, nullptr));
    EXPECT_EQ(ValueSerializer::kMaxObjects, writer.object_count());
    // The array is written first and takes index 0, then elements 0 to 5 take 1 to 6, so element 5
    // has index 6.
    EXPECT_EQ(6, probe.value.GetObject()->extra()->serial_index);
  }
  // Objects written before the failure lose their index with the writer.
  EXPECT_EQ(-1, probe.value.GetObject()->extra()->serial_index);
}

TEST_F(ValueSerializerTest, ValuesReadBackOneAfterAnother) {
  AsObject* shared = RootMember("shared");
  ASSERT_NE(nullptr, shared);
  Allocator* cells = player_->ScriptAllocator();
  // One writer serves all three values, because its object table is what turns the second write of
  // shared into a reference.
  ValueSerializer writer(player_, false);
  ScopedValue text(cells);
  text.value.SetCString(cells, "hello", 8, 1);
  ScopedValue object(cells);
  object.value.SetObject(cells, shared);
  ASSERT_TRUE(writer.WriteValue(&text.value, nullptr));
  ASSERT_TRUE(writer.WriteValue(&object.value, nullptr));
  ASSERT_TRUE(writer.WriteValue(&object.value, nullptr));
  const Bytes bytes(writer.stream().data(), writer.stream().data() + writer.stream().position());
  ValueSerializer reader(bytes.data(), static_cast<int32_t>(bytes.size()), player_, false);
  ScopedValue a(cells), b(cells), c(cells), d(cells);
  EXPECT_EQ(ValueSerializer::kString, reader.ReadValue(&a.value));
  EXPECT_EQ(ValueSerializer::kObject, reader.ReadValue(&b.value));
  EXPECT_EQ(ValueSerializer::kReference, reader.ReadValue(&c.value));
  // All three values are consumed by now, and reading at the end of the data gives -1 instead of a
  // marker.
  EXPECT_EQ(-1, reader.ReadValue(&d.value));
  char* s = player_->ValueToString(&a.value);
  EXPECT_STREQ("hello", s);
  cells->Free(s);
  ASSERT_NE(nullptr, b.value.GetObject());
  // The reference has to resolve to the very object read before it, not to an equal copy.
  EXPECT_EQ(b.value.GetObject(), c.value.GetObject());
  AsValue* name = b.value.GetObject()->GetPropertyValue("name");
  ASSERT_NE(nullptr, name);
  s = player_->ValueToString(name);
  EXPECT_STREQ("shared", s);
  cells->Free(s);
}

TEST_F(ValueSerializerTest, StoragePathsFollowTheRunningMoviesUrlAndSandbox) {
  struct Case {
    const char* url;
    int sandbox;
    const char* path;
  };
  // The sandbox asked for a local file (ignored for network URLs).
  const Case cases[] = {
      {"file:///apps/a.swf", kSandboxLocalWithFile, "/localhost"},
      {"file:///apps/b.swf", kSandboxLocalWithNetwork, "/#localWithNet"},
      {"file:///apps/c.swf", kSandboxLocalTrusted, "/localhost"},
      {"http://localhost/d.swf", kSandboxLocalWithFile, "/#localhost"},
      {"http://www.example.com/e.swf?x=a/b", kSandboxLocalWithFile, "/www.example.com"},
  };
  for (const Case& c : cases) {
    SecurityContext* context = player_->ContextForMovieURL(c.url, c.sandbox, 2);
    ASSERT_NE(nullptr, context) << c.url;
    context->SetSwfVersion(8);  // as the movie's loading sets it
    SecurityContextScope scope(player_);
    // StoragePath is given only the player, so the entered context is what carries the case's URL
    // and sandbox to it.
    scope.Enter(context);
    char* path = SharedObjectManager::StoragePath(player_);
    EXPECT_STREQ(c.path, path) << c.url;
    player_->ScriptAllocator()->Free(path);
    SecurityContext::Release(context);
  }
}

// Mutations of a good record: a bounded loop, seeded, so that a failure
// repeats.
TEST_F(ValueSerializerTest, MutatedRecordsNeverCrash) {
  AsObject* tree = RootMember("tree");
  ASSERT_NE(nullptr, tree);
  const Bytes good = Write(tree);
  ASSERT_FALSE(good.empty());
  // The generator's sequence is fixed by the C++ standard, so this seed gives the same draws in
  // each run.
  std::mt19937 random(50);
  int taken = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes = good;
    const int edits = 1 + static_cast<int>(random() % 6);
    // A cut at position 0 empties the record, and the next edit would then take a remainder by
    // zero, so the loop stops there.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = random() % bytes.size();
      // The edits are a byte overwritten, one bit flipped, a byte inserted, which shifts all that
      // follows and so upsets lengths, and a cut at the chosen position.
      switch (random() % 4) {
        case 0: bytes[at] = static_cast<uint8_t>(random()); break;
        case 1: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case 2: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
        default: bytes.resize(at); break;
      }
    }
    ScopedValue holder(player_->ScriptAllocator());
    // A new target each round keeps members from an accepted record out of the next one.
    AsObject* data = holder.value.NewObject(player_, false);
    ASSERT_NE(nullptr, data);
    ValueSerializer reader(bytes.data(), static_cast<int32_t>(bytes.size()), player_, false);
    StoredRecordHeader header;
    header.name = "r";
    // Either answer is fine for a single round; what counts is that the read returns.
    if (reader.ReadRecord(&header, data)) ++taken;
  }
  // Some mutations (inside texts and numbers) leave a valid record.
  EXPECT_GT(taken, 0);
}

}  // namespace
