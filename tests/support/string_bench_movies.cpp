#include "tests/support/string_bench_movies.h"

#include <cstring>
#include <functional>
#include <iterator>

#include "tests/support/swf_builder.h"

namespace swftest {

namespace {

// Every string the movies push, in the ConstantPool each block starts with
// (as compilers write them), pushed by index.
const char* const kPool[] = {"done", "", "ab", "length", "p", "p0", ",p", ",", "split", "join"};

PushValue S(const char* text) {
  for (size_t k = 0; k < sizeof(kPool) / sizeof(kPool[0]); ++k) {
    if (std::strcmp(kPool[k], text) == 0) return PushValue(Const{static_cast<uint16_t>(k)});
  }
  // Not in the pool: inline.
  return PushValue(text);
}

// r1 = "p0,p1,...": the text that split takes apart.
void PiecesText(Actions& a) {
  a.Push(S("p0")).StoreRegister(1).Pop();
  a.Push(1).StoreRegister(0).Pop();
  Label loop = a.Here();
  Label done = a.NewLabel();
  a.Push(Reg{0}, kSplitPieces).Less2().Not().If(done);
  a.Push(Reg{1}, S(",p")).Add2().Push(Reg{0}).Add2().StoreRegister(1).Pop();
  a.Push(Reg{0}).Increment().StoreRegister(0).Pop();
  a.Jump(loop);
  a.Bind(done);
}

// r2 = r1.split(",")
void Split(Actions& a) {
  a.Push(S(","), 1, Reg{1}, S("split")).CallMethod().StoreRegister(2).Pop();
}

Bytes OneFrame(int version, const std::function<void(Actions&)>& script) {
  Movie movie(version);
  Actions& a = movie.DoAction();
  a.ConstantPool(std::vector<std::string>(std::begin(kPool), std::end(kPool)));
  script(a);
  movie.ShowFrame();
  return movie.Finish();
}

}  // namespace

std::vector<StringBenchCase> StringBenchCases(int version) {
  std::vector<StringBenchCase> cases;
  cases.push_back({"empty", "done", OneFrame(version, [](Actions& a) {
                     a.Push(S("done")).Trace();
                   })});
  cases.push_back({"concat", std::to_string(2 * kConcatRounds), OneFrame(version, [](Actions& a) {
                     a.Push(S("")).StoreRegister(1).Pop();
                     a.CountedLoop(0, kConcatRounds, [](Actions& b) {
                       b.Push(Reg{1}, S("ab")).Add2().StoreRegister(1).Pop();
                     });
                     a.Push(Reg{1}, S("length")).GetMember().Trace();
                   })});
  cases.push_back({"number_text", "p" + std::to_string(kNumberTextRounds - 1),
                   OneFrame(version, [](Actions& a) {
                     a.CountedLoop(0, kNumberTextRounds, [](Actions& b) {
                       b.Push(S("p"), Reg{0}).Add2().StoreRegister(1).Pop();
                     });
                     a.Push(Reg{1}).Trace();
                   })});
  cases.push_back({"split", std::to_string(kSplitPieces), OneFrame(version, [](Actions& a) {
                     PiecesText(a);
                     a.CountedLoop(0, kSplitRounds, Split);
                     a.Push(Reg{2}, S("length")).GetMember().Trace();
                   })});
  // The joined text is the split one: its length tells.
  std::string joined = "p0";
  for (int i = 1; i < kSplitPieces; ++i) joined += ",p" + std::to_string(i);
  cases.push_back({"join", std::to_string(joined.size()), OneFrame(version, [](Actions& a) {
                     PiecesText(a);
                     Split(a);
                     a.CountedLoop(0, kJoinRounds, [](Actions& b) {
                       b.Push(S(","), 1, Reg{2}, S("join")).CallMethod().StoreRegister(3).Pop();
                     });
                     a.Push(Reg{3}, S("length")).GetMember().Trace();
                   })});
  // A megabyte: "abcdefg," doubled 17 times (131,072 commas). text_mb only
  // builds it; split_mb splits it once and join_mb joins those pieces once,
  // so that the differences give one split and one join of 1 MB.
  const auto mb_text = [](Actions& a) {
    a.Push("abcdefg,").StoreRegister(1).Pop();
    a.CountedLoop(0, 17, [](Actions& b) { b.Push(Reg{1}, Reg{1}).Add2().StoreRegister(1).Pop(); });
  };
  cases.push_back({"text_mb", std::to_string(8 << 17), OneFrame(version, [mb_text](Actions& a) {
                     mb_text(a);
                     a.Push(Reg{1}, "length").GetMember().Trace();
                   })});
  cases.push_back({"split_mb", std::to_string((1 << 17) + 1), OneFrame(version, [mb_text](Actions& a) {
                     mb_text(a);
                     Split(a);
                     a.Push(Reg{2}, "length").GetMember().Trace();
                   })});
  cases.push_back({"join_mb", std::to_string(8 << 17), OneFrame(version, [mb_text](Actions& a) {
                     mb_text(a);
                     Split(a);
                     a.Push(",", 1, Reg{2}, "join").CallMethod().StoreRegister(3).Pop();
                     a.Push(Reg{3}, "length").GetMember().Trace();
                   })});
  return cases;
}

}  // namespace swftest
