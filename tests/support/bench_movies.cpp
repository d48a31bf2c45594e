/*
 * Assembles short SWF movies whose frames run script loops or set up a handler. Each builder takes
 * a frame's action block, chooses its string form through UseStrings before writing any code, and
 * then lets a helper write the loop into it. ShowFrame closes each frame and Finish returns the
 * bytes.
 */
#include "tests/support/bench_movies.h"

#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace swftest {

namespace {

void CallLoop(Actions& a, int calls) {
  Function2Def add;
  add.name = "add";
  add.params = {{1, "a"}, {2, "b"}};
  add.flags = kSuppressThis | kSuppressArguments | kSuppressSuper;
  a.DefineFunction2(add, [](Actions& b) { b.Push(Reg{1}, Reg{2}).Add2().Return(); });
  // Register 0 is the counter and register 1 the last sum. Each assignment ends with a Pop because
  // StoreRegister leaves its value on the stack.
  a.Push(0).StoreRegister(0).Pop();
  Label loop = a.Here();
  Label done = a.NewLabel();
  a.Push(Reg{0}, calls).Less2().Not().If(done);
  // Arguments go on last first, then their count and the name, so this is add(i, 1). With 3 calls
  // the sums are 1, 2 and 3.
  a.Push(1, Reg{0}, 2, "add").CallFunction().StoreRegister(1).Pop();
  a.Push(Reg{0}).Increment().StoreRegister(0).Pop();
  a.Jump(loop);
  a.Bind(done);
  a.Push(Reg{1}).Trace();
}

void MoveByPath(Actions& a, int pairs) {
  Label top = a.NewLabel();
  Label done = a.NewLabel();
  a.Push("i", 0).SetVariable();
  a.Bind(top);
  a.Push("i").GetVariable().Push(pairs).Less2().Not().If(done);
  // The lower "a", 0 pair waits on the stack for SetProperty while GetProperty consumes the upper
  // one.
  a.Push("a", 0, "a", 0).GetProperty().Push(1).Add2().SetProperty();
  a.Push("i", "i").GetVariable().Increment().SetVariable();
  a.Jump(top);
  a.Bind(done);
}

// i = 0; while (i < n) { <call>; i = i + 1 }
void ClipCallLoop(Actions& a, int n, bool attach) {
  Label top = a.NewLabel();
  Label done = a.NewLabel();
  a.Push("i", 0).SetVariable();
  a.Bind(top);
  a.Push("i").GetVariable().Push(n).Less2().Not().If(done);
  // Arguments last to first: depth, name, then the symbol for attachMovie.
  a.Push("i").GetVariable().Push(16).Add2();
  // Add2 joins a string and a number as text, so i = 3 gives "c3" at depth 19.
  a.Push("c").Push("i").GetVariable().Add2();
  if (attach) {
    a.Push("item", 3, "_root").GetVariable().Push("attachMovie");
  } else {
    a.Push(2, "a").GetVariable().Push("duplicateMovieClip");
  }
  a.CallMethod().Pop();
  a.Push("i", "i").GetVariable().Increment().SetVariable();
  a.Jump(top);
  a.Bind(done);
  a.Stop();
}

}  // namespace

Bytes CallingMovie(int calls, StringForm strings) {
  Movie movie(7);
  for (int frame = 0; frame < 2; ++frame) {
    CallLoop(UseStrings(movie.DoAction(), strings), calls);
    movie.ShowFrame();
  }
  return movie.Finish();
}

Bytes CallingMovieBeside(int calls, StringForm strings, const std::string& child_url) {
  Movie movie(7);
  Actions& first = UseStrings(movie.DoAction(), strings);
  first.GetURL(child_url, "_level1");
  CallLoop(first, calls);
  movie.ShowFrame();
  CallLoop(UseStrings(movie.DoAction(), strings), calls);
  movie.ShowFrame();
  // Back to frame 2, whose calls run in the same step.
  movie.DoAction().GotoFrame(1).Play();
  movie.ShowFrame();
  return movie.Finish();
}

Bytes MovingClipMovie(int pairs, StringForm strings) {
  Movie movie(6);
  movie.DefineSprite(1).ShowFrame();
  movie.PlaceObject2(1, 1).SetName("a");
  MoveByPath(UseStrings(movie.DoAction(), strings), pairs);
  movie.ShowFrame();
  MoveByPath(UseStrings(movie.DoAction(), strings), pairs);
  movie.ShowFrame();
  return movie.Finish();
}

Bytes ClipCallsMovie(int n, bool attach, StringForm strings) {
  constexpr uint16_t kItemId = 1;
  Movie movie(6);
  movie.DefineSprite(kItemId).ShowFrame();
  // attachMovie finds the sprite by this export name, which must match the "item" pushed in
  // ClipCallLoop.
  movie.ExportAssets({{kItemId, "item"}});
  movie.PlaceObject2(kItemId, 1).SetName("a");
  ClipCallLoop(UseStrings(movie.DoAction(), strings), n, attach);
  movie.ShowFrame();
  return movie.Finish();
}

Bytes LoadVarsMovie(StringForm strings) {
  Movie movie(7);
  Actions& a = UseStrings(movie.DoAction(), strings);
  // A script that doesn't parse yields empty bytes instead of a movie.
  if (!WriteScript(&a,
                   "lv = new LoadVars();"
                   "lv.onLoad = function (ok) { trace(\"loaded \" + lv.v.length); };")) {
    return {};
  }
  movie.ShowFrame();
  movie.ShowFrame();
  return movie.Finish();
}

}  // namespace swftest
