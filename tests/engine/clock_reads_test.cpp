// How often long script work reads the host's clock: the frame-time checks
// inside a sort (one per comparison) and the interpreter's (one per slice of
// actions) read a cheap clock, and the host's (a read of the timer device,
// counted by the port) at most once every 5 ms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvik/process/si_time.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using Strings = std::vector<std::string>;

struct Played {
  Strings traces;
  uint64_t clock_reads = 0;
};

// Plays the first frame of a movie: its traces and the clock reads of that
// frame.
Played PlayCounted(const std::vector<uint8_t>& bytes) {
  enginetest::EngineDriver driver;
  EXPECT_TRUE(driver.Load(bytes));
  Played played;
  const uint64_t before = RawTimeReadCount();
  driver.Step();
  played.clock_reads = RawTimeReadCount() - before;
  EXPECT_TRUE(driver.host().errors.empty());
  played.traces = driver.TakeTraces();
  return played;
}

// Ten times: a = []; push (i * 7919) % 10007 for i below 10,000; with sort,
// a.sort(Array.NUMERIC). Then traces a[0], a[5000], a[9999] and the length.
std::vector<uint8_t> TenArrays(bool sort) {
  using swftest::Label;
  using swftest::Reg;
  swftest::Movie movie(7);
  swftest::Actions& a = movie.DoAction();
  a.Push(0).StoreRegister(3).Pop();
  Label outer = a.Here();
  Label outer_done = a.NewLabel();
  a.Push(Reg{3}, 10).Less2().Not().If(outer_done);
  a.Push(0, "Array").NewObject().StoreRegister(2).Pop();
  a.Push(0).StoreRegister(1).Pop();
  Label inner = a.Here();
  Label inner_done = a.NewLabel();
  a.Push(Reg{1}, 10000).Less2().Not().If(inner_done);
  a.Push(Reg{1}, 7919).Multiply().Push(10007).Modulo();
  a.Push(1, Reg{2}, "push").CallMethod().Pop();
  a.Push(Reg{1}).Increment().StoreRegister(1).Pop();
  a.Jump(inner);
  a.Bind(inner_done);
  if (sort) a.Push(16, 1, Reg{2}, "sort").CallMethod().Pop();
  a.Push(Reg{3}).Increment().StoreRegister(3).Pop();
  a.Jump(outer);
  a.Bind(outer_done);
  a.Push(Reg{2}, 0).GetMember().Push(" ").Add2();
  a.Push(Reg{2}, 5000).GetMember().Add2().Push(" ").Add2();
  a.Push(Reg{2}, 9999).GetMember().Add2().Push(" ").Add2();
  a.Push(Reg{2}, "length").GetMember().Add2().Trace();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(ClockReads, TenSortsOfTenThousandNumbersReadTheClockFewerThanAThousandTimes) {
  // The same frame without the sorts gives the reads of the rest (the
  // interpreter checks the clock once per 250 actions).
  const Played unsorted = PlayCounted(TenArrays(false));
  EXPECT_EQ(unsorted.traces, (Strings{"0 7308 6697 10000"}));
  const Played sorted = PlayCounted(TenArrays(true));
  EXPECT_EQ(sorted.traces, (Strings{"0 5005 10006 10000"}));
  // About 1.4 million comparisons, each one checking the frame's time. The
  // host clock is read by elapsed time, so on a loaded machine the run
  // without the sorts may read it more often than the run with them.
  EXPECT_LT(sorted.clock_reads, unsorted.clock_reads + 1000u)
      << sorted.clock_reads << " and " << unsorted.clock_reads << " without the sorts";
}

// r1 counts to 200,000 in a loop of 13 actions: 2.6 million actions, more
// than 10,000 slices of the interpreter, each checking the frame's time.
std::vector<uint8_t> LongLoop() {
  using swftest::Reg;
  swftest::Movie movie(7);
  swftest::Actions& a = movie.DoAction();
  a.Push(0).StoreRegister(2).Pop();
  a.CountedLoop(1, 200000,
                [](swftest::Actions& b) { b.Push(Reg{2}, Reg{1}).Add2().StoreRegister(2).Pop(); });
  a.Push(Reg{2}).Trace();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(ClockReads, TheInterpretersSliceChecksReadTheCheapClock) {
  const Played played = PlayCounted(LongLoop());
  EXPECT_EQ(played.traces, (Strings{"19999900000"}));
  // One host read per slice would be over 10,000; by elapsed time it is one
  // per 5 ms, so 2,000 allows a run ten seconds long.
  EXPECT_LT(played.clock_reads, 2000u);
}

}  // namespace
