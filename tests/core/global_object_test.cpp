// The _global object of a security context: what the build leaves on it
// and hides, the extended client's members, one _global per domain with
// the class library run for each, classes given to objects, the
// capabilities object, System.useCodepage, and the class-library frame
// that table 2 and the library's run rules recognise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "player/core/native_table_dispatchers.h"
#include "player/data/security_context_scope.h"
#include "player/script/as_native_call.h"
#include "player/script/as_scope_chain.h"
#include "player/script/engine_context.h"
#include "tests/core/script_player_fixture.h"

namespace {

using movietest::ScriptPlayerTest;
using movietest::Strings;

class GlobalObject : public ScriptPlayerTest {
 protected:
  // The _global of the context, built when missing.
  AsObject* GlobalOf(SecurityContext* context) {
    SecurityContextScope scope(&player());
    scope.Enter(context);
    return player().GetGlobalObject(true);
  }
  static Strings Sorted(Strings s) {
    std::sort(s.begin(), s.end());
    return s;
  }
};

TEST_F(GlobalObject, EnumerationListsNothingTheBuildDefined) {
  EXPECT_EQ(RunScript(7, R"(
    for (k in _global) trace(k);
    trace(typeof _global._global);
    trace(typeof ASSetPropFlags);
    trace(typeof vorla.geom.Point);
  )"),
            (Strings{"undefined", "function", "function"}));
  AsObject* global = Global();
  ASSERT_NE(global, nullptr);
  int members = 0;
  for (AsProperty* p = global->first_property(); p; p = p->next) {
    ++members;
    EXPECT_TRUE(p->flags & kPropDontEnum) << p->name->text();
  }
  // The bare members, the library's binding functions, its scratch name,
  // the classes it defines and the resolver with its table.
  EXPECT_GT(members, 20);
  for (const char* name : {"ASnative", "ASconstructor", "Object", "Function", "NaN", "Infinity",
                           "ASSetPropFlags", "ASSetNative", "ASSetNativeAccessor", "o",
                           "MovieClip", "AsBroadcaster", "__nameTable", "__resolve",
                           "LocalConnection", "vorla", "Array", "String", "Number", "Boolean"}) {
    EXPECT_NE(global->FindPropertyByName(name), nullptr) << name;
  }
}

TEST_F(GlobalObject, OnlyTheResolverIsKeptFromDeletionAndStores) {
  EXPECT_EQ(RunScript(7, R"(
    delete _global.__resolve;
    _global.__resolve = 5;
    trace(typeof _global.__resolve);
    _global.ASnative = 5;
    trace(_global.ASnative);
    delete _global.vorla;
    trace(typeof vorla);
  )"),
            (Strings{"function", "5", "undefined"}));
  AsObject* global = Global();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->FindPropertyByName("__resolve")->flags,
            kPropDontEnum | kPropDontDelete | kPropReadOnly);
  EXPECT_EQ(global->FindPropertyByName("ASnative")->flags, kPropDontEnum);
  EXPECT_EQ(global->FindPropertyByName("Function")->flags, kPropDontEnum | kPropHiddenSwf5);
}

TEST_F(GlobalObject, TheResolverBuildsANameOnceAndKeepsItsTable) {
  EXPECT_EQ(RunScript(7, R"(
    k = Key;
    trace(k == Key);
    trace(__nameTable.Key);
    delete _global.Key;
    trace(k == Key);
    trace(Key.LEFT);
  )"),
            (Strings{"true", "Key", "false", "37"}));
}

TEST_F(GlobalObject, OnlyAnExtendedClientHasFileAndApplicationManagers) {
  const std::string script = R"(
    trace(typeof FileManager);
    trace(typeof ApplicationManager);
    trace(typeof ApplicationManager.launchApplication);
  )";
  EXPECT_EQ(RunScript(7, script), (Strings{"undefined", "undefined", "undefined"}));
  Restart();
  engine->context()->set_creation_flags(CorePlayer::kCreateExtendedClient);
  EXPECT_EQ(RunScript(7, script), (Strings{"function", "function", "function"}));
  AsObject* manager = Member(Global(), "ApplicationManager");
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->extra()->native_function, &ApplicationManagerProc);
  EXPECT_EQ(manager->extra()->native_data, 0u);
  AsObject* launch = Member(manager, "launchApplication");
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->extra()->native_function, &ApplicationManagerProc);
  EXPECT_EQ(launch->extra()->native_data, 1u);
  EXPECT_EQ(Member(Global(), "FileManager")->extra()->native_function, &FileManagerProc);
}

TEST_F(GlobalObject, EachDomainGetsItsOwnGlobalAndItsOwnLibraryRun) {
  player().inFrame = 1;
  EXPECT_EQ(player().GetGlobalObject(true), nullptr);  // no running code
  SecurityDomain other_domain{0};
  SecurityContext* other = new SecurityContext(&other_domain, &other_domain, 7);
  AsObject* first = GlobalOf(security);
  AsObject* second = GlobalOf(other);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(player().global_objects().builds(), 2);
  // The same domain keeps its object, for every context of it.
  EXPECT_EQ(GlobalOf(security), first);
  SecurityContext* sibling = new SecurityContext(&domain, &domain, 7);
  EXPECT_EQ(GlobalOf(sibling), first);
  EXPECT_EQ(player().global_objects().builds(), 2);
  // Each holds a library of its own.
  AsObject* object_a = Member(first, "Object");
  AsObject* object_b = Member(second, "Object");
  ASSERT_NE(object_a, nullptr);
  ASSERT_NE(object_b, nullptr);
  EXPECT_NE(object_a, object_b);
  EXPECT_NE(Member(Member(first, "vorla"), "geom"), nullptr);
  EXPECT_NE(Member(Member(second, "vorla"), "geom"), nullptr);
  // Each belongs to its domain. SWF 7 code runs the library as itself: a
  // context that shares its domain is never switched to from such code.
  for (auto [global, asker] : {std::pair(first, security), std::pair(second, other)}) {
    EXPECT_EQ(global->security_context(), asker);
    EXPECT_EQ(Member(global, "Object")->security_context(), asker);
  }
  // Older code runs it under a context that shares its domain, which then
  // owns the library's objects (their functions run as their caller).
  SecurityDomain old_domain{0};
  SecurityContext* old = new SecurityContext(&old_domain, &old_domain, 6);
  AsObject* third = GlobalOf(old);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(player().global_objects().builds(), 3);
  SecurityContext* maker = Member(third, "Object")->security_context();
  ASSERT_NE(maker, nullptr);
  EXPECT_NE(maker, old);
  EXPECT_TRUE(maker->flags() & SecurityContext::kSharesCallerDomain);
  EXPECT_EQ(maker->GetDomain(0), &old_domain);
  EXPECT_EQ(maker->GetGlobalObject(), third);
  player_.reset();
  SecurityContext::Release(old);
  SecurityContext::Release(sibling);
  SecurityContext::Release(other);
}

TEST_F(GlobalObject, ObjectsTakeTheirClassFromTheGlobalOfTheirContext) {
  RunScript(7, "trace(1)");
  AsObject* global = Global();
  ASSERT_NE(global, nullptr);
  SecurityContextScope scope(&player());
  scope.Enter(security);
  ScopedValue made(player().ScriptAllocator());
  AsObject* object = made.value.NewObject(&player(), false);
  ASSERT_NE(object, nullptr);
  // A class the resolver builds on the way: Sound, a native constructor.
  player().SetObjectClass(object, "Sound", true);
  AsObject* sound = Member(global, "Sound");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(object->GetPrototype(7), Member(sound, "prototype"));
  EXPECT_EQ(object->GetPrototype(5), nullptr);
  EXPECT_EQ(Member(object, "constructor"), sound);
  EXPECT_EQ(object->FindPropertyByName("constructor")->flags, kPropDontEnum | kPropDontDelete);
  // A name that is no class leaves the object as it was.
  ScopedValue plain(player().ScriptAllocator());
  AsObject* other = plain.value.NewObject(&player(), false);
  player().SetUpClass(other, "NoSuchClass");
  player().SetUpClass(other, "Key");
  EXPECT_EQ(other->first_property(), nullptr);
  EXPECT_EQ(global->FindPropertyByName("NoSuchClass"), nullptr);
}

TEST_F(GlobalObject, CapabilitiesComeFromTheRecordAndThePlatformPlayer) {
  player().media_capabilities = 16 | 4;                // MP3, MIDI
  player().device_capabilities = (1u << 4) | (1u << 8);  // mouse, QWERTY keyboard
  player().soft_key_count = 3;
  player().mime_types = {{"image/png", 1}, {"video/x-flv", 2}, {"audio/midi", 3},
                         {"image/gif", 1}};
  engine->context()->set_creation_flags(CorePlayer::kCreateFourWayKeys);
  const Strings traces = RunScript(7, R"(
    c = System.capabilities;
    trace(c.version == $version);
    trace(c.version);
    trace(c.hasMP3);
    trace(c.hasMFI);
    trace(c.hasMIDI);
    trace(c.hasCompoundSound);
    trace(c.hasMouse);
    trace(c.hasQWERTYKeyboard);
    trace(c.hasEmail);
    trace(c.has4WayKeyAS);
    trace(c.hasSharedObjects);
    trace(c.hasStylus);
    trace(c.softKeyCount);
    trace(c.localFileReadDisable);
    trace(c.avHardwareDisable);
    trace(c.hasAudio);
    trace(c.isDebugger);
    trace(c.imageMIMETypes.length);
    trace(c.imageMIMETypes[1]);
    trace(c.audioMIMETypes[0]);
    trace(c.MIMETypes.length);
    trace(typeof c.Query);
    trace("enumerated");
    for (k in c) trace(k);
  )");
  const Strings expected = {"true",  "QVL 9,1,122,0", "true",  "false", "true",      "true",
                            "true",  "true",          "false", "true",  "false",     "false",
                            "3",     "true",          "true",  "true",  "false",     "2",
                            "image/gif", "audio/midi", "4",    "undefined", "enumerated"};
  ASSERT_GE(traces.size(), expected.size());
  EXPECT_EQ(Strings(traces.begin(), traces.begin() + expected.size()), expected);
  // The engine's record and the two switches are listed; what comes from
  // the platform player is hidden.
  EXPECT_EQ(Sorted(Strings(traces.begin() + expected.size(), traces.end())),
            Sorted({"version", "hasAudio", "hasStreamingAudio", "hasStreamingVideo",
                    "hasEmbeddedVideo", "hasAudioEncoder", "hasVideoEncoder", "hasAccessibility",
                    "hasPrinting", "hasScreenPlayback", "hasScreenBroadcast", "isDebugger",
                    "localFileReadDisable", "avHardwareDisable"}));
}

TEST_F(GlobalObject, WithoutSoftKeysOrMimeTypesThoseMembersAreMissing) {
  EXPECT_EQ(RunScript(7, R"(
    c = System.capabilities;
    trace(typeof c.softKeyCount);
    trace(typeof c.MIMETypes);
    trace(c.hasMP3);
  )"),
            (Strings{"undefined", "undefined", "false"}));
}

// Answers whether the player takes texts in the host code page.
void CodepageProc(AsNativeCall* call) {
  call->result.SetBoolean(call->player->ScriptAllocator(), call->player->UseCodepage());
}

TEST_F(GlobalObject, UseCodepageFollowsSystemUseCodepage) {
  constexpr int32_t kCodepageTable = 4323;
  ASSERT_TRUE(engine->context()->RegisterNative(kCodepageTable, &CodepageProc));
  EXPECT_EQ(RunScript(7, R"(
    trace(ASnative(4323, 0)());
    System.useCodepage = true;
    trace(ASnative(4323, 0)());
    System.useCodepage = 0;
    trace(ASnative(4323, 0)());
  )"),
            (Strings{"false", "true", "false"}));
}

// Records, for each call, whether the class-library run rules hold.
std::vector<std::pair<bool, int>> g_probes;
void ProbeProc(AsNativeCall* call) {
  g_probes.emplace_back(call->player->InInternalCall(), call->player->noSuspend);
}

TEST_F(GlobalObject, TheClassLibraryFrameIsTheLibraryTopLevelOnly) {
  constexpr int32_t kProbeTable = 4322;
  ASSERT_TRUE(engine->context()->RegisterNative(kProbeTable, &ProbeProc));
  EXPECT_EQ(RunScript(7, "trace(ASnative(2, 0)());"), (Strings{"false"}));
  AsObject* global = Global();
  ASSERT_NE(global, nullptr);
  // A movie run as the class library is: its top level sets names on
  // _global.
  swftest::Movie library(7);
  std::string error;
  ASSERT_TRUE(swftest::WriteScript(&library.DoAction(), R"(
    probe = ASnative(2, 0)();
    f = function () { return ASnative(2, 0)(); };
    inner = f();
    ASnative(4322, 0)();
  )", &error)) << error;
  library.ShowFrame();
  const swftest::Bytes bytes = library.Finish();
  Movie movie(engine->context(), false);
  movie.owner_player = &player();
  movie.display_list = player().display_list();
  movie.depth = AsScopeChain::kClassLibraryLevel;
  movie.script_object.SetPlayer(&player());
  movie.script_object.SetSecurityContext(security);
  g_probes.clear();
  {
    SecurityContextScope scope(&player());
    scope.Enter(security);
    player().global_objects().set_library_movie(&movie);
    EXPECT_TRUE(player().RunClassLibraryMovie(&movie, bytes.data()));
    player().global_objects().set_library_movie(nullptr);
  }
  const AsValue* probe = global->GetPropertyValue("probe");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->GetType(), AsValue::kTypeBoolean);
  EXPECT_TRUE(probe->GetBoolean());
  const AsValue* inner = global->GetPropertyValue("inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(inner->GetBoolean());
  EXPECT_EQ(level0().script_object.GetPropertyValue("probe"), nullptr);
  ASSERT_EQ(g_probes.size(), 1u);
  EXPECT_TRUE(g_probes[0].first);
  EXPECT_EQ(g_probes[0].second, 1);
  EXPECT_EQ(player().noSuspend, 0);
  EXPECT_EQ(player().global_objects().library_frame(), nullptr);
}

}  // namespace
