// The interpreter's loops as movies built with the SWF writer and played
// once through the engine driver (one frame), for tools/bench-interp:
//   interp_movies <loop> [rounds]   plays one loop and prints its trace
//   interp_movies --check           plays each loop with few rounds and
//                                   checks the traced result
//   interp_movies --build           prints the build type and compiler
// The loops (rounds default to the benchmark's):
//   empty   the frame of the others without a loop
//   reg     s = s + i with s and i in registers
//   vars    the same with timeline variables
//   calls   s = f(s, i), f a DefineFunction2 function of two registers
//   props   o.x += i, o in a register
//   sort    10 times: push `rounds` numbers on an array, sort NUMERIC
//   forin   an object of `rounds` / 10 members "k0", "k1", ...; then 10
//           times s += o[k] for each k in o (rounds: members visited)
//   getter  s = s + o.v, v an addProperty getter (a DefineFunction2
//           function) that answers 1
//   valueof s = s + o, o's valueOf (a DefineFunction2 function) answers 1
// (the last two are calls the player makes for a value, through its door)
// Each pushes its names from a ConstantPool at the start of the block, as
// compilers write them; <loop>-inline is the same with the names inline.
// <loop>-child plays the loop's movie as a local file loaded into _level1
// by a level-0 local file (the same site, another movie's context), and
// <loop>-http-child as an HTTP movie loaded there by it.
// Lua and JavaScript versions of the same loops are in interp/.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using swftest::Actions;
using swftest::Label;
using swftest::PushValue;
using swftest::Reg;

// The names the loops push: every one in the block's ConstantPool, pushed
// by index; or inline.
const char* const kPoolNames[] = {"s",    "i", "f", "Object",      "x",      "Array",
                                  "push", "sort", "k", "addProperty", "v", "valueOf"};

class Names {
 public:
  explicit Names(bool pool) : pool_(pool) {}
  void Start(Actions& a) const {
    if (pool_) a.ConstantPool(std::vector<std::string>(std::begin(kPoolNames), std::end(kPoolNames)));
  }
  PushValue operator()(const char* name) const {
    if (!pool_) return PushValue(name);
    for (size_t k = 0; k < std::size(kPoolNames); ++k) {
      if (std::strcmp(kPoolNames[k], name) == 0) return PushValue(swftest::Const{static_cast<uint16_t>(k)});
    }
    std::fprintf(stderr, "%s is not in the pool\n", name);
    std::abort();
  }

 private:
  bool pool_;
};

constexpr int kSortRepeats = 10;
constexpr int kArrayNumericOption = 16;

void RegisterLoop(Actions& a, int rounds, const Names&) {
  a.Push(0).StoreRegister(0).Pop();
  a.CountedLoop(1, rounds, [](Actions& b) { b.Push(Reg{0}, Reg{1}).Add2().StoreRegister(0).Pop(); });
  a.Push(Reg{0}).Trace();
}

void VariableLoop(Actions& a, int rounds, const Names& n) {
  a.Push(n("s"), 0).SetVariable().Push(n("i"), 0).SetVariable();
  Label loop = a.Here();
  Label done = a.NewLabel();
  a.Push(n("i")).GetVariable().Push(rounds).Less2().Not().If(done);
  a.Push(n("s"), n("s")).GetVariable().Push(n("i")).GetVariable().Add2().SetVariable();
  a.Push(n("i"), n("i")).GetVariable().Increment().SetVariable();
  a.Jump(loop);
  a.Bind(done);
  a.Push(n("s")).GetVariable().Trace();
}

void CallLoop(Actions& a, int rounds, const Names& n) {
  swftest::Function2Def f;
  f.name = "f";
  f.params = {{1, "a"}, {2, "b"}};
  f.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  a.DefineFunction2(f, [](Actions& b) { b.Push(Reg{1}, Reg{2}).Add2().Return(); });
  a.Push(0).StoreRegister(0).Pop();
  a.CountedLoop(1, rounds, [&n](Actions& b) {
    b.Push(Reg{1}, Reg{0}, 2, n("f")).CallFunction().StoreRegister(0).Pop();
  });
  a.Push(Reg{0}).Trace();
}

void PropertyLoop(Actions& a, int rounds, const Names& n) {
  a.Push(0, n("Object")).NewObject().StoreRegister(2).Pop();
  a.Push(Reg{2}, n("x"), 0).SetMember();
  a.CountedLoop(1, rounds, [&n](Actions& b) {
    b.Push(Reg{2}, n("x"), Reg{2}, n("x")).GetMember().Push(Reg{1}).Add2().SetMember();
  });
  a.Push(Reg{2}, n("x")).GetMember().Trace();
}

// Ten times: a = []; a.push((i * 7919) % 10007) for each i; a.sort(NUMERIC).
// The trace is the first, middle and last element of the last array.
void SortLoop(Actions& a, int rounds, const Names& n) {
  a.Push(0).StoreRegister(3).Pop();
  Label outer = a.Here();
  Label outer_done = a.NewLabel();
  a.Push(Reg{3}, kSortRepeats).Less2().Not().If(outer_done);
  a.Push(0, n("Array")).NewObject().StoreRegister(2).Pop();
  a.CountedLoop(1, rounds, [&n](Actions& b) {
    b.Push(Reg{1}, 7919).Multiply().Push(10007).Modulo();
    b.Push(1, Reg{2}, n("push")).CallMethod().Pop();
  });
  a.Push(kArrayNumericOption, 1, Reg{2}, n("sort")).CallMethod().Pop();
  a.Push(Reg{3}).Increment().StoreRegister(3).Pop();
  a.Jump(outer);
  a.Bind(outer_done);
  a.Push(Reg{2}, 0).GetMember().Push(" ").Add2();
  a.Push(Reg{2}, rounds / 2).GetMember().Add2().Push(" ").Add2();
  a.Push(Reg{2}, rounds - 1).GetMember().Add2().Trace();
}

constexpr int kForInRepeats = 10;

// o = {}; o["k" + i] = i for each i below rounds / 10; then ten times
// for (k in o) s += o[k], as compilers emit it: Enumerate2, then pop names
// into a register up to the null.
void ForInLoop(Actions& a, int rounds, const Names& n) {
  const int members = rounds / kForInRepeats;
  a.Push(0, n("Object")).NewObject().StoreRegister(2).Pop();
  a.CountedLoop(1, members, [&n](Actions& b) {
    b.Push(Reg{2}, n("k"), Reg{1}).Add2().Push(Reg{1}).SetMember();
  });
  a.Push(0).StoreRegister(3).Pop();
  a.CountedLoop(1, kForInRepeats, [](Actions& b) {
    b.Push(Reg{2}).Enumerate2();
    Label next = b.Here();
    Label done = b.NewLabel();
    b.StoreRegister(0).Push(swftest::Null{}).Equals2().If(done);
    b.Push(Reg{3}, Reg{2}, Reg{0}).GetMember().Add2().StoreRegister(3).Pop();
    b.Jump(next);
    b.Bind(done);
  });
  a.Push(Reg{3}).Trace();
}

// A function of no parameters that answers 1, its value pushed.
void PushAnswerOne(Actions& a) {
  swftest::Function2Def one;
  one.flags = swftest::kSuppressThis | swftest::kSuppressArguments | swftest::kSuppressSuper;
  a.DefineFunction2(one, [](Actions& b) { b.Push(1).Return(); });
}

void GetterLoop(Actions& a, int rounds, const Names& n) {
  a.Push(0, n("Object")).NewObject().StoreRegister(2).Pop();
  // o.addProperty("v", getter, null)
  a.Push(swftest::Null{});
  PushAnswerOne(a);
  a.Push(n("v"), 3, Reg{2}, n("addProperty")).CallMethod().Pop();
  a.Push(0).StoreRegister(0).Pop();
  a.CountedLoop(1, rounds, [&n](Actions& b) {
    b.Push(Reg{0}, Reg{2}, n("v")).GetMember().Add2().StoreRegister(0).Pop();
  });
  a.Push(Reg{0}).Trace();
}

void ValueOfLoop(Actions& a, int rounds, const Names& n) {
  a.Push(0, n("Object")).NewObject().StoreRegister(2).Pop();
  a.Push(Reg{2}, n("valueOf"));
  PushAnswerOne(a);
  a.SetMember();
  a.Push(0).StoreRegister(0).Pop();
  a.CountedLoop(1, rounds, [](Actions& b) { b.Push(Reg{0}, Reg{2}).Add2().StoreRegister(0).Pop(); });
  a.Push(Reg{0}).Trace();
}

// Where the loop's movie plays.
enum class Place { kLevelZero, kFileChild, kHttpChild };

struct Loop {
  const char* name;
  void (*build)(Actions&, int, const Names&);
  int rounds;        // of the benchmark
  int check_rounds;  // of --check
  const char* check_trace;
};

void EmptyLoop(Actions& a, int, const Names&) { a.Push(0).Trace(); }

const Loop kLoops[] = {
    {"empty", EmptyLoop, 0, 0, "0"},
    {"reg", RegisterLoop, 1000000, 1000, "499500"},
    {"vars", VariableLoop, 1000000, 1000, "499500"},
    {"calls", CallLoop, 1000000, 1000, "499500"},
    {"props", PropertyLoop, 1000000, 1000, "499500"},
    {"sort", SortLoop, 10000, 1000, "0 5013 9997"},
    {"forin", ForInLoop, 100000, 1000, "49500"},
    {"getter", GetterLoop, 1000000, 1000, "1000"},
    {"valueof", ValueOfLoop, 1000000, 1000, "1000"},
};

constexpr char kInline[] = "-inline";
constexpr char kFileChild[] = "-child";
constexpr char kHttpChild[] = "-http-child";

bool EndsWith(const char* name, size_t length, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return length > n && std::strncmp(name + length - n, suffix, n) == 0;
}

// The loop a name gives: <loop>[-inline][-child|-http-child].
const Loop* FindLoop(const char* name, bool* inline_names, Place* place) {
  size_t length = std::strlen(name);
  *place = Place::kLevelZero;
  if (EndsWith(name, length, kHttpChild)) {
    *place = Place::kHttpChild;
    length -= std::strlen(kHttpChild);
  } else if (EndsWith(name, length, kFileChild)) {
    *place = Place::kFileChild;
    length -= std::strlen(kFileChild);
  }
  *inline_names = EndsWith(name, length, kInline);
  const size_t base = *inline_names ? length - std::strlen(kInline) : length;
  for (const Loop& loop : kLoops) {
    if (std::strlen(loop.name) == base && std::strncmp(loop.name, name, base) == 0) return &loop;
  }
  return nullptr;
}

std::vector<uint8_t> MovieOf(const Loop& loop, int rounds, bool inline_names) {
  swftest::Movie movie(7);
  const Names names(!inline_names);
  Actions& a = movie.DoAction();
  names.Start(a);
  loop.build(a, rounds, names);
  movie.ShowFrame();
  return movie.Finish();
}

constexpr char kMasterUrl[] = "file:///bench/master.swf";
constexpr char kFileChildUrl[] = "file:///bench/child.swf";
constexpr char kHttpChildUrl[] = "http://bench.example/child.swf";
// Steps a child's load may take before its first frame runs.
constexpr int kChildSteps = 10;

// Plays the movie's first frame (in level 0, or in _level1 loaded by a
// level-0 master that stops); the trace lines, or false.
bool Play(const Loop& loop, int rounds, bool inline_names, Place place, std::vector<std::string>* traces) {
  if (place == Place::kLevelZero) {
    enginetest::EngineDriver driver;
    if (!driver.ok() || !driver.Load(MovieOf(loop, rounds, inline_names))) return false;
    driver.Step();
    *traces = driver.TakeTraces();
    return driver.host().errors.empty();
  }
  enginetest::DriverOptions options;
  options.movie_url = kMasterUrl;
  enginetest::EngineDriver driver(options);
  const char* child_url = place == Place::kFileChild ? kFileChildUrl : kHttpChildUrl;
  swftest::Movie master(7);
  master.DoAction().GetURL(child_url, "_level1").Stop();
  master.ShowFrame();
  if (!driver.ok() || !driver.Load(master.Finish())) return false;
  const std::map<std::string, std::vector<uint8_t>> bodies = {{child_url, MovieOf(loop, rounds, inline_names)}};
  traces->clear();
  for (int step = 0; step < kChildSteps && traces->empty(); ++step) {
    driver.Step();
    driver.ServeStreams(bodies);
    *traces = driver.TakeTraces();
  }
  return driver.host().errors.empty();
}

int Check() {
  int failures = 0;
  const struct {
    Place place;
    const char* suffix;
  } places[] = {{Place::kLevelZero, ""}, {Place::kFileChild, kFileChild}, {Place::kHttpChild, kHttpChild}};
  for (const Loop& loop : kLoops) {
    for (const auto& where : places) {
      for (bool inline_names : {false, true}) {
        std::vector<std::string> traces;
        const bool played = Play(loop, loop.check_rounds, inline_names, where.place, &traces);
        const bool right = played && traces == std::vector<std::string>{loop.check_trace};
        const std::string name = std::string(loop.name) + (inline_names ? kInline : "") + where.suffix;
        std::printf("%-26s %s\n", name.c_str(), right ? "ok" : "WRONG");
        if (!right) {
          for (const std::string& t : traces) std::printf("  trace: %s\n", t.c_str());
          ++failures;
        }
      }
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--check") == 0) return Check();
  if (argc >= 2 && std::strcmp(argv[1], "--build") == 0) {
    std::printf("%s\n", DV_BUILD_FACTS);
    return 0;
  }
  bool inline_names = false;
  Place place = Place::kLevelZero;
  if (const Loop* loop = argc >= 2 ? FindLoop(argv[1], &inline_names, &place) : nullptr) {
    const int rounds = argc >= 3 ? std::atoi(argv[2]) : loop->rounds;
    std::vector<std::string> traces;
    if (!Play(*loop, rounds, inline_names, place, &traces)) {
      std::fprintf(stderr, "%s: the movie did not play cleanly\n", argv[1]);
      return 1;
    }
    for (const std::string& t : traces) std::printf("%s\n", t.c_str());
    return 0;
  }
  std::fprintf(stderr,
               "usage: interp_movies --check | --build | <loop>[-inline][-child|-http-child] [rounds]; loops:");
  for (const Loop& loop : kLoops) std::fprintf(stderr, " %s", loop.name);
  std::fprintf(stderr, "\n");
  return 2;
}
