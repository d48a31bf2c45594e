/*
 * Builds small one-frame movies, each running one string workload in bytecode, and pairs each with
 * the text its final Trace must give. The expected texts are worked out here in C++ from the same
 * round constants the bytecode loops use, so a changed constant moves both sides together.
 * Register 0 is the loop counter, 1 holds the text under work, 2 the split pieces and 3 the joined
 * text; the helpers pass values to each other through these registers, so text must be built
 * before it is split, and split before it is joined.
 */
#include "tests/support/string_bench_movies.h"

#include <functional>

#include "tests/support/swf_builder.h"

namespace swftest {

namespace {

// r1 = "p0,p1,...": the text that split takes apart.
void PiecesText(Actions& a) {
  // StoreRegister leaves its value on the stack, so each store is followed by Pop to keep the
  // stack from growing round by round. The text starts with "p0" already in it, which is why the
  // counter starts at 1.
  a.Push("p0").StoreRegister(1).Pop();
  a.Push(1).StoreRegister(0).Pop();
  Label loop = a.Here();
  Label done = a.NewLabel();
  a.Push(Reg{0}, kSplitPieces).Less2().Not().If(done);
  // Two additions run per round: the text with ",p", then that result with the counter. With the
  // counter at 1, "p0" becomes "p0,p1"; the last round appends ",p999", giving kSplitPieces
  // pieces.
  a.Push(Reg{1}, ",p").Add2().Push(Reg{0}).Add2().StoreRegister(1).Pop();
  a.Push(Reg{0}).Increment().StoreRegister(0).Pop();
  a.Jump(loop);
  a.Bind(done);
}

// r2 = r1.split(",")
void Split(Actions& a) {
  // CallMethod takes the method name from the top of the stack, then the object, the argument
  // count and the arguments, so they are pushed in the reverse order.
  a.Push(",", 1, Reg{1}, "split").CallMethod().StoreRegister(2).Pop();
}

Bytes OneFrame(int version, StringForm strings, const std::function<void(Actions&)>& script) {
  Movie movie(version);
  script(UseStrings(movie.DoAction(), strings));
  movie.ShowFrame();
  return movie.Finish();
}

}  // namespace

// Loops leave their results in registers and trace only once at the end, so tracing adds the same
// small cost whatever the number of rounds.
std::vector<StringBenchCase> StringBenchCases(int version, StringForm strings) {
  std::vector<StringBenchCase> cases;
  cases.push_back({"empty", "done", OneFrame(version, strings, [](Actions& a) {
                     a.Push("done").Trace();
                   })});
  cases.push_back({"concat", std::to_string(2 * kConcatRounds), OneFrame(version, strings, [](Actions& a) {
                     a.Push("").StoreRegister(1).Pop();
                     a.CountedLoop(0, kConcatRounds, [](Actions& b) {
                       b.Push(Reg{1}, "ab").Add2().StoreRegister(1).Pop();
                     });
                     a.Push(Reg{1}, "length").GetMember().Trace();
                   })});
  // The counter's last value is one below the round count, so the final text is "p999999".
  cases.push_back({"number_text", "p" + std::to_string(kNumberTextRounds - 1),
                   OneFrame(version, strings, [](Actions& a) {
                     a.CountedLoop(0, kNumberTextRounds, [](Actions& b) {
                       b.Push("p", Reg{0}).Add2().StoreRegister(1).Pop();
                     });
                     a.Push(Reg{1}).Trace();
                   })});
  cases.push_back({"split", std::to_string(kSplitPieces), OneFrame(version, strings, [](Actions& a) {
                     PiecesText(a);
                     a.CountedLoop(0, kSplitRounds, Split);
                     a.Push(Reg{2}, "length").GetMember().Trace();
                   })});
  // The joined text is the split one: its length tells.
  std::string joined = "p0";
  // For 1000 pieces the length is 1000 letters, 999 commas and 2890 digits, 4889 in all.
  for (int i = 1; i < kSplitPieces; ++i) joined += ",p" + std::to_string(i);
  cases.push_back({"join", std::to_string(joined.size()), OneFrame(version, strings, [](Actions& a) {
                     PiecesText(a);
                     Split(a);
                     a.CountedLoop(0, kJoinRounds, [](Actions& b) {
                       b.Push(",", 1, Reg{2}, "join").CallMethod().StoreRegister(3).Pop();
                     });
                     a.Push(Reg{3}, "length").GetMember().Trace();
                   })});
  // A megabyte: "abcdefg," doubled 17 times (131,072 commas). text_mb only
  // builds it; split_mb splits it once and join_mb joins those pieces once,
  // so that the differences give one split and one join of 1 MB.
  const auto mb_text = [](Actions& a) {
    a.Push("abcdefg,").StoreRegister(1).Pop();
    a.CountedLoop(0, 17, [](Actions& b) { b.Push(Reg{1}, Reg{1}).Add2().StoreRegister(1).Pop(); });
  };
  cases.push_back({"text_mb", std::to_string(8 << 17), OneFrame(version, strings, [mb_text](Actions& a) {
                     mb_text(a);
                     a.Push(Reg{1}, "length").GetMember().Trace();
                   })});
  // The text ends with a comma, so split gives one empty piece after the last of the 131,072
  // commas, hence the added 1.
  cases.push_back({"split_mb", std::to_string((1 << 17) + 1), OneFrame(version, strings, [mb_text](Actions& a) {
                     mb_text(a);
                     Split(a);
                     a.Push(Reg{2}, "length").GetMember().Trace();
                   })});
  // Joining 131,073 pieces puts back 131,072 commas, so the length returns to the full 1,048,576
  // characters.
  cases.push_back({"join_mb", std::to_string(8 << 17), OneFrame(version, strings, [mb_text](Actions& a) {
                     mb_text(a);
                     Split(a);
                     a.Push(",", 1, Reg{2}, "join").CallMethod().StoreRegister(3).Pop();
                     a.Push(Reg{3}, "length").GetMember().Trace();
                   })});
  return cases;
}

}  // namespace swftest
