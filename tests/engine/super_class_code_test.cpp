// super in class code laid out as compilers write it: each class in the
// init actions of its own "__Packages.pkg.Name" symbol, defined on a
// package object of _global, its methods on its prototype and its
// properties as getter and setter pairs; the class's code reached by
// NewMethod on the package (new pkg.Sub(4)). The functions are written in
// both forms a compiler writes: DefineFunction2 with this and super in
// registers, and DefineFunction, which reads them by name. Played by the
// engine driver through the real player; the trace lines tell what the
// code saw.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_actions.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;
using swftest::Actions;
using swftest::Reg;
using swftest::Undefined;
using Strings = std::vector<std::string>;

// How a function of a class reads this, super and its parameters.
class ClassBody {
 public:
  ClassBody(Actions& a, bool registers, const std::vector<std::string>& params)
      : a(a), registers_(registers), params_(params) {}
  Actions& This() { return registers_ ? a.Push(Reg{1}) : a.Push("this").GetVariable(); }
  Actions& Super() { return registers_ ? a.Push(Reg{2}) : a.Push("super").GetVariable(); }
  Actions& Param(int i) {
    return registers_ ? a.Push(Reg{static_cast<uint8_t>(3 + i)}) : a.Push(params_[i]).GetVariable();
  }
  // super.name(<argc values pushed before, last first>)
  Actions& CallSuper(const char* name, int argc) {
    a.Push(argc);
    Super();
    return a.Push(name).CallMethod();
  }
  // super(<argc values pushed before>): a call of super itself, with the
  // name a compiler leaves (undefined, or empty).
  Actions& CallSuperConstructor(int argc) {
    a.Push(argc);
    Super();
    if (registers_) return a.Push("").CallMethod().Pop();
    return a.Push(Undefined()).CallMethod().Pop();
  }

  Actions& a;

 private:
  bool registers_;
  const std::vector<std::string>& params_;
};

struct ClassMethod {
  std::string name;
  std::vector<std::string> params;
  std::function<void(ClassBody&)> body;
};

struct CodeForm {
  const char* name;
  int version;
  bool registers;  // DefineFunction2 with this and super preloaded
};

// Pushes the function: DefineFunction2 with this in register 1, super in
// register 2 and the parameters after them (arguments suppressed), or
// DefineFunction.
void DefineClassFunction(Actions& a, const CodeForm& form, const ClassMethod& m) {
  if (form.registers) {
    swftest::Function2Def f;
    f.flags = swftest::kPreloadThis | swftest::kPreloadSuper | swftest::kSuppressArguments;
    for (size_t i = 0; i < m.params.size(); ++i) {
      f.params.push_back({static_cast<uint8_t>(3 + i), m.params[i]});
    }
    a.DefineFunction2(f, [&](Actions& b) {
      ClassBody body(b, true, m.params);
      m.body(body);
    });
  } else {
    a.DefineFunction("", m.params, [&](Actions& b) {
      ClassBody body(b, false, m.params);
      m.body(body);
    });
  }
}

// _global.pkg
void PushClassPackage(Actions& a) { a.Push("_global").GetVariable().Push("pkg").GetMember(); }
void PushPackageClass(Actions& a, const std::string& name) {
  PushClassPackage(a);
  a.Push(name).GetMember();
}

// The init actions of a class, as a compiler writes them:
//   if (!_global.pkg) _global.pkg = new Object();
//   if (!_global.pkg.Name) {
//     r1 = _global.pkg.Name = function (...) {...};
//     _global.pkg.Name extends _global.pkg.Super;   (or a global class)
//     r2 = r1.prototype;
//     r2.method = function (...) {...}; ...
//     r2.addProperty("p", r2.__get__p, r2.__set__p); ...
//     ASSetPropFlags(r2, null, 1);
//   }
void WritePackageClass(Actions& a, const CodeForm& form, const std::string& name,
                       const ClassMethod& constructor, const std::string& superclass,
                       bool global_superclass, const std::vector<ClassMethod>& methods,
                       const std::vector<std::string>& properties) {
  swftest::Label have_package = a.NewLabel();
  PushClassPackage(a);
  a.Not().Not().If(have_package);
  a.Push("_global").GetVariable().Push("pkg", 0, "Object").NewObject().SetMember();
  a.Bind(have_package);
  swftest::Label done = a.NewLabel();
  PushPackageClass(a, name);
  a.Not().Not().If(done);
  PushClassPackage(a);
  a.Push(name);
  DefineClassFunction(a, form, constructor);
  a.StoreRegister(1).SetMember();
  if (!superclass.empty()) {
    PushPackageClass(a, name);
    if (global_superclass) {
      a.Push(superclass).GetVariable();
    } else {
      PushPackageClass(a, superclass);
    }
    a.Extends();
  }
  a.Push(Reg{1}, "prototype").GetMember().StoreRegister(2).Pop();
  for (const ClassMethod& m : methods) {
    a.Push(Reg{2}, m.name);
    DefineClassFunction(a, form, m);
    a.SetMember();
  }
  for (const std::string& p : properties) {
    a.Push(Reg{2}, "__set__" + p).GetMember();
    a.Push(Reg{2}, "__get__" + p).GetMember();
    a.Push(p, 3, Reg{2}, "addProperty").CallMethod().Pop();
  }
  a.Push(1, swftest::Null(), Reg{2}, 3, "ASSetPropFlags").CallFunction().Pop();
  a.Bind(done);
}

// The classes, each in the init actions of its own symbol:
//   Base(n): this.n = n, traces "Base n"; who() "B"; value: its getter
//     answers "base" + this.n, its setter stores this._v.
//   Sub(n) extends Base: super(n), traces "Sub " + super.who() + " " +
//     this.who(); who() "S"; value: its getter answers super.who() + ">" +
//     super.__get__value(), its setter calls super.__set__value(super.who()
//     + v); owns(k) is super.hasOwnProperty(k); guard() watches n through
//     super.watch; baseValue() reads super.value.
//   Leaf(n) extends Sub: super(n * 10), traces "Leaf " + super.who().
//   Clip extends MovieClip, registered for the symbol "item": depth() is
//     super.getDepth().
//   Doc extends XML: read(s) is super.parseXML(s).
void WriteSuperClasses(swftest::Movie* movie, const CodeForm& form) {
  enum : uint16_t { kBase = 1, kSub, kLeaf, kClip, kDoc, kItem };
  for (uint16_t id = kBase; id <= kItem; ++id) movie->DefineSprite(id).ShowFrame();
  movie->ExportAssets({{kBase, "__Packages.pkg.Base"},
                       {kSub, "__Packages.pkg.Sub"},
                       {kLeaf, "__Packages.pkg.Leaf"},
                       {kClip, "__Packages.pkg.Clip"},
                       {kDoc, "__Packages.pkg.Doc"},
                       {kItem, "item"}});

  const ClassMethod base{"", {"n"}, [](ClassBody& b) {
                           b.This().Push("n");
                           b.Param(0).SetMember();
                           b.a.Push("Base ");
                           b.Param(0).Add2().Trace();
                         }};
  WritePackageClass(movie->DoInitAction(kBase), form, "Base", base, "", false,
                    {{"who", {}, [](ClassBody& b) { b.a.Push("B").Return(); }},
                     {"__get__value",
                      {},
                      [](ClassBody& b) {
                        b.a.Push("base");
                        b.This().Push("n").GetMember().Add2().Return();
                      }},
                     {"__set__value",
                      {"v"},
                      [](ClassBody& b) {
                        b.This().Push("_v");
                        b.Param(0).SetMember();
                      }}},
                    {"value"});

  const ClassMethod sub{"", {"n"}, [](ClassBody& b) {
                          b.Param(0);
                          b.CallSuperConstructor(1);
                          b.a.Push("Sub ");
                          b.CallSuper("who", 0).Add2().Push(" ").Add2();
                          b.a.Push(0);
                          b.This().Push("who").CallMethod().Add2().Trace();
                        }};
  WritePackageClass(
      movie->DoInitAction(kSub), form, "Sub", sub, "Base", false,
      {{"who", {}, [](ClassBody& b) { b.a.Push("S").Return(); }},
       {"__get__value",
        {},
        [](ClassBody& b) {
          b.CallSuper("who", 0).Push(">").Add2();
          b.CallSuper("__get__value", 0).Add2().Return();
        }},
       {"__set__value",
        {"v"},
        [](ClassBody& b) {
          b.CallSuper("who", 0);
          b.Param(0).Add2();
          b.CallSuper("__set__value", 1).Pop();
        }},
       {"owns",
        {"k"},
        [](ClassBody& b) {
          b.Param(0);
          b.CallSuper("hasOwnProperty", 1).Return();
        }},
       {"guard",
        {},
        [](ClassBody& b) {
          // function(prop, was, now) { trace("watched " + prop + " " + was + ">" + now);
          //                             return now; }
          b.a.DefineFunction("", {"prop", "was", "now"}, [](Actions& w) {
            w.Push("watched ", "prop").GetVariable().Add2().Push(" ").Add2();
            w.Push("was").GetVariable().Add2().Push(">").Add2();
            w.Push("now").GetVariable().Add2().Trace();
            w.Push("now").GetVariable().Return();
          });
          b.a.Push("n");
          b.CallSuper("watch", 2).Pop();
        }},
       {"baseValue", {}, [](ClassBody& b) { b.Super().Push("value").GetMember().Return(); }}},
      {"value"});

  const ClassMethod leaf{"", {"n"}, [](ClassBody& b) {
                           b.Param(0).Push(10).Multiply();
                           b.CallSuperConstructor(1);
                           b.a.Push("Leaf ");
                           b.CallSuper("who", 0).Add2().Trace();
                         }};
  WritePackageClass(movie->DoInitAction(kLeaf), form, "Leaf", leaf, "Sub", false, {}, {});

  const ClassMethod clip{"", {}, [](ClassBody& b) { b.CallSuperConstructor(0); }};
  Actions& clip_init = movie->DoInitAction(kClip);
  WritePackageClass(clip_init, form, "Clip", clip, "MovieClip", true,
                    {{"depth", {}, [](ClassBody& b) { b.CallSuper("getDepth", 0).Return(); }}}, {});
  // Object.registerClass("item", _global.pkg.Clip)
  PushPackageClass(clip_init, "Clip");
  clip_init.Push("item", 2, "Object").GetVariable().Push("registerClass").CallMethod().Pop();

  const ClassMethod doc{"", {}, [](ClassBody& b) { b.CallSuperConstructor(0); }};
  WritePackageClass(movie->DoInitAction(kDoc), form, "Doc", doc, "XML", true,
                    {{"read",
                      {"s"},
                      [](ClassBody& b) {
                        b.Param(0);
                        b.CallSuper("parseXML", 1).Pop();
                      }}},
                    {});
}

Strings PlayClassCode(const CodeForm& form, const std::string& script) {
  swftest::Movie movie(form.version);
  WriteSuperClasses(&movie, form);
  Actions& a = movie.DoAction();
  a.PoolStrings();
  std::string error;
  EXPECT_TRUE(swftest::WriteScript(&a, script, &error)) << error;
  a.Stop();
  movie.ShowFrame();
  EngineDriver driver;
  EXPECT_TRUE(driver.Load(movie.Finish()));
  driver.Run(1);
  EXPECT_TRUE(driver.host().errors.empty());
  return driver.TakeTraces();
}

const CodeForm kCodeForms[] = {
    {"SWF 6, DefineFunction", 6, false}, {"SWF 7, DefineFunction", 7, false},
    {"SWF 7, DefineFunction2", 7, true}, {"SWF 8, DefineFunction", 8, false},
    {"SWF 8, DefineFunction2", 8, true},
};

TEST(ClassCodeSuper, ConstructorsReachedThroughThePackageRunTheirSuperclasses) {
  for (const CodeForm& form : kCodeForms) {
    SCOPED_TRACE(form.name);
    EXPECT_EQ(PlayClassCode(form,
                            "var s = new pkg.Sub(4); trace(s.n);"
                            "var l = new pkg.Leaf(4); trace(l.n);"
                            "var Sub = pkg.Sub; trace(new Sub(5).n);"),
              (Strings{"Base 4", "Sub B S", "4", "Base 40", "Sub B S", "Leaf S", "40", "Base 5",
                       "Sub B S", "5"}));
  }
}

TEST(ClassCodeSuper, NativesCalledThroughSuperRunOnTheObject) {
  for (const CodeForm& form : kCodeForms) {
    SCOPED_TRACE(form.name);
    EXPECT_EQ(
        PlayClassCode(form,
                      "var s = new pkg.Sub(4);"
                      "trace(s.owns(\"n\")); trace(s.owns(\"who\"));"
                      "s.guard(); s.n = 9; trace(s.n);"
                      "_root.attachMovie(\"item\", \"c\", 5); trace(c.depth());"
                      "var d = new pkg.Doc(); d.read(\"<a><b/></a>\");"
                      "trace(d.firstChild.nodeName); trace(d.firstChild.firstChild.nodeName);"),
        (Strings{"Base 4", "Sub B S", "true", "false", "watched n 4>9", "9", "5", "a", "b"}));
  }
}

TEST(ClassCodeSuper, OverridingAccessorsReachTheSuperclassesHoweverCalled) {
  for (const CodeForm& form : kCodeForms) {
    SCOPED_TRACE(form.name);
    EXPECT_EQ(PlayClassCode(form,
                            "var s = new pkg.Sub(4);"
                            "trace(s.value); s.value = 1; trace(s._v);"
                            "trace(s.__get__value()); s.__set__value(2); trace(s._v);"
                            "trace(s.baseValue());"
                            "var l = new pkg.Leaf(3);"
                            "trace(l.value); l.value = 7; trace(l._v);"),
              (Strings{"Base 4", "Sub B S", "B>base4", "B1", "B>base4", "B2", "base4", "Base 30",
                       "Sub B S", "Leaf S", "B>base30", "B7"}));
  }
}

}  // namespace
