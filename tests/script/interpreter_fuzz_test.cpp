// Hostile action code: random and mutated records, cut payloads, jumps
// anywhere, try blocks of any size. Every run must end (the clock says the
// frame is already late, so a loop is suspended at its first time check)
// without touching a byte outside the movie's data.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dorvik/process/dorvik_debug.h"
#include "player/runtime/random.h"
#include "player/script/action_codes.h"
#include "tests/script/test_machine.h"
#include "tests/support/swf_actions.h"
#include "tests/support/temp_device_root.h"
#include "tests/support/test_clock.h"

namespace {

const uint8_t kCodes[] = {
#define DV_FUZZ_CODE(name, code, payload, version) code,
    DV_ACTION_CODES(DV_FUZZ_CODE)
#undef DV_FUZZ_CODE
};

std::vector<uint8_t> RandomCode(std::mt19937* rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> pick(0, sizeof kCodes - 1);
  std::uniform_int_distribution<int> kind(0, 9);
  std::vector<uint8_t> code;
  int records = 1 + byte(*rng) % 40;
  for (int r = 0; r < records; ++r) {
    int k = kind(*rng);
    if (k == 0) {
      code.push_back(static_cast<uint8_t>(byte(*rng)));  // any byte
      continue;
    }
    if (k == 1) {
      // A small push of a well-formed value keeps the stack busy.
      swftest::Actions a;
      a.Push(byte(*rng) - 128, "0x1F", 1.5, true).NoEnd();
      std::vector<uint8_t> bytes = a.Assemble();
      code.insert(code.end(), bytes.begin(), bytes.end());
      continue;
    }
    uint8_t op = kCodes[pick(*rng)];
    code.push_back(op);
    if (op < 0x80) continue;
    int length = byte(*rng) % 12;
    if (kind(*rng) == 0) length = byte(*rng) << 8 | byte(*rng);  // a wild length
    code.push_back(static_cast<uint8_t>(length));
    code.push_back(static_cast<uint8_t>(length >> 8));
    int payload = std::min(length, 12);
    for (int i = 0; i < payload; ++i) code.push_back(static_cast<uint8_t>(byte(*rng)));
  }
  if (kind(*rng) < 8) code.push_back(0);
  return code;
}

// Well-formed programs with loops, try blocks, pools and branches; the
// fuzz flips a few of their bytes.
std::vector<std::vector<uint8_t>> Corpus() {
  using swftest::Actions;
  using swftest::Reg;
  std::vector<std::vector<uint8_t>> out;
  {
    Actions a;
    a.ConstantPool({"a", "bb", "0x10"});
    a.Push(0).StoreRegister(1).Pop();
    swftest::Label top = a.Here();
    a.Push(Reg{1}).Increment().StoreRegister(1).Pop();
    a.Push(Reg{1}, 30).Less2().If(top);
    a.Push(swftest::Const{2}).ToNumber().Push(Reg{1}).Add2().Trace();
    out.push_back(a.Assemble());
  }
  {
    Actions a;
    a.BeginTryRegister(2);
    a.Push("x").Throw();
    a.Catch();
    a.Push(Reg{2}, "y").StringAdd().Trace();
    a.Finally();
    a.Push(1, 2).Less().Not().Not().Pop();
    a.EndTry();
    a.Push("abcdef", 2, 3).StringExtract().StringLength().Trace();
    out.push_back(a.Assemble());
  }
  {
    Actions a;
    a.TryFinally([](Actions& b) { b.Push(7).Return(); }, [](Actions& b) { b.Push(1).Pop(); });
    a.Push("2").GotoFrame2(true, 3).Push("a").Call().SetTarget("x").SetTarget("");
    a.Push(-1, 3).BitURShift().Push(2).Modulo().Trace();
    out.push_back(a.Assemble());
  }
  return out;
}

// A test machine whose traces are dropped (those of random code are
// noise) and whose frames start already late, so that a loop is suspended
// at its first time check.
class InterpreterFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    DorvikDebug::ResetForTest();
    DorvikDebug::SetDisplayMask(0);
    m = std::make_unique<TestMachine>();
  }
  void TearDown() override {
    m.reset();
    DorvikDebug::ResetForTest();
  }
  // Runs what is queued; a suspended run is given two more frames. Every
  // run must end with the machine back at depth 0; then it is reset.
  void RunLate() {
    m->frameStartTime = (ClockMillis31() - 10001) & 0x7FFFFFFF;
    m->Run();
    for (int extra = 0; extra < 2 && m->scriptSuspended; ++extra) {
      m->frameStartTime = (ClockMillis31() - 10001) & 0x7FFFFFFF;
      m->RunActionQueue(0, 0);
    }
    EXPECT_EQ(m->runDepth, 0);
    m->ResetAfterRun();
  }

  TempDeviceRoot root;
  TestClock clock{root, 500000};
  std::unique_ptr<TestMachine> m;
};

TEST_F(InterpreterFuzz, MutatedProgramsEndCleanly) {
  m->root_timeline.labels["a"] = 0;
  std::vector<std::vector<uint8_t>> corpus = Corpus();
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    std::mt19937 rng(static_cast<uint32_t>(round) + 77777u);
    std::vector<uint8_t> code = corpus[round % corpus.size()];
    int flips = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < flips; ++i) code[rng() % code.size()] = static_cast<uint8_t>(rng());
    if (rng() % 5 == 0) code.resize(rng() % code.size());
    m->root.version = 4 + round % 6;
    m->root.data.clear();
    m->Queue(code);
    m->root.data.shrink_to_fit();
    RunLate();
  }
}

TEST_F(InterpreterFuzz, HostileCodeEndsCleanly) {
  m->root_timeline.frames_loaded = 2;
  m->root_timeline.labels["a"] = 1;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    std::mt19937 rng(static_cast<uint32_t>(round));
    m->root.version = 4 + round % 6;
    // Bytes in front of the block are part of the movie: backward jumps
    // may land there, but not before them.
    std::vector<uint8_t> front(static_cast<size_t>(rng() % 16), 0x07);
    m->root.data = front;
    std::vector<uint8_t> code = RandomCode(&rng);
    int32_t limit = rng() % 4 == 0 ? static_cast<int32_t>(rng() % (code.size() + 1))
                                   : ActionBlock::kNoLimit;
    m->Queue(code, nullptr, ScriptMachine::kMainQueue, limit);
    // The movie's data ends exactly where the code ends: a copy in a buffer
    // of its own size lets the sanitizer see any read past it.
    m->root.data.shrink_to_fit();
    RunLate();
  }
}

}  // namespace
