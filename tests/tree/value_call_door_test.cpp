// A call the player makes because code touched a value runs with at most
// the rights of the movie that chose the function, through one door:
// CorePlayer::CallForValue, whose ValueCall says where the function was
// found and which only the door reads for its rights (the compiler keeps
// that: the watch's context is private, and the script layer's objects
// reach the player through ScriptPlayer, whose only call is the door).
// The rights are set by EnterRightsForValue, in the door and for a new
// clip's class alone, before the call is made.
// What the language cannot keep is that no other place of the engine
// calls a function for a value by another entry; so every place that
// calls a script function is listed here with what kind of call it makes,
// and a new one must say which it is:
// - the door, for a value: watches, accessors, __resolve, conversions,
//   the class a conversion, a read of stored data or a new clip builds;
// - the running code's own call: the call actions, and natives that call
//   what their caller handed them or named (call, apply, broadcastMessage,
//   a sort's comparator, a class of the caller's scope);
// - an event of an object, run as the movie whose object it is;
// - the entry points' own definitions and the machine's defaults.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/scratch_compile.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace valuecalldoor {

namespace fs = std::filesystem;

std::map<std::string, std::string> ReadPlayerSources() {
  std::map<std::string, std::string> out;
  const fs::path top = dv::SourceDir();
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / "player")) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    out[fs::relative(e.path(), top).generic_string()] = dv_tree::CodeOnly(dv_tree::ReadText(e.path()));
  }
  return out;
}

// Every source under player/ as code, read once for the tests here.
const std::map<std::string, std::string>& PlayerSources() {
  static const std::map<std::string, std::string> sources = ReadPlayerSources();
  return sources;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The places where the code names the word as a word of its own.
std::vector<size_t> WordsAt(const std::string& code, const std::string& word) {
  std::vector<size_t> out;
  for (size_t at = code.find(word); at != std::string::npos; at = code.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !IsWordChar(code[at - 1])) && (end == code.size() || !IsWordChar(code[end]))) {
      out.push_back(at);
    }
  }
  return out;
}

// Every entry by which engine code calls a script function.
const std::set<std::string> kCallEntries = {
    "CallForValue",    "CallMethod",           "CallMethodNamed",       "CallFunctionValue",
    "CallMethodByName", "CallMethodToEnd",     "RunEventCall",          "RunPlayerCall",
    "BroadcastToListeners", "BroadcastAsEventCalls", "BroadcastGlobalEvent",
    // Gone: the calls the player made for values outside the door.
    "CallFunction", "CallMemberFunction"};

// How often the code names one of the names before an opening parenthesis
// (spaces between allowed): a call, a declaration or a definition.
size_t CountCalls(const std::string& code, const std::set<std::string>& names) {
  size_t n = 0;
  size_t i = 0;
  while (i < code.size()) {
    if (!IsWordChar(code[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < code.size() && IsWordChar(code[i])) ++i;
    if (!names.count(code.substr(start, i - start))) continue;
    size_t j = i;
    while (j < code.size() && std::isspace(static_cast<unsigned char>(code[j]))) ++j;
    if (j < code.size() && code[j] == '(') ++n;
  }
  return n;
}

// Every place that calls a script function, with how many calls (and
// declarations) it holds and what kind they are.
const std::map<std::string, size_t> kPlaces = {
    // The door, for a value.
    {"player/script/as_object.cpp", 3},            // a watch, a setter of the object or of a prototype
    {"player/data/value_serializer.cpp", 1},       // the class that builds a read object
    {"player/core/clips/variable_lookup.cpp", 2},  // a getter, __resolve
    // The machine: its conversions through the door (1); the defaults of
    // a machine without movies (CallForValue and its two calls,
    // CallMethodNamed and its call, CallFunctionValue); the call queue's
    // runner (RunPlayerCall).
    {"player/script/script_machine.cpp", 8},
    // The running code's own calls.
    {"player/script/function_actions.cpp", 2},         // the call and new actions
    {"player/core/natives/object_natives.cpp", 2},     // call and apply; broadcastMessage's listeners
    {"player/core/natives/array_sorter.cpp", 1},       // the comparator the caller gave
    {"player/core/natives/geometry_natives.cpp", 1},   // a class of the caller's scope
    {"player/core/natives/movieclip_natives.cpp", 1},  // the Transform class of the caller's scope
    // Events of an object, run as its movie (CallMethod's from_event,
    // CallMethodToEnd and the call queue enter the object's owner).
    {"player/script/interpreter.cpp", 3},
    {"player/core/clips/global_broadcast.cpp", 3},
    {"player/core/input/extended_events.cpp", 1},
    {"player/core/input/host_input_entries.cpp", 1},
    {"player/core/input/input_focus.cpp", 2},
    {"player/core/input/key_tracker.cpp", 2},
    {"player/core/input/mouse_tracker.cpp", 2},
    {"player/core/input/pointer_dragging.cpp", 1},
    {"player/core/interval_table.cpp", 2},
    {"player/core/natives/sound_natives.cpp", 2},
    {"player/core/net/load_completion.cpp", 2},
    {"player/core/net/load_request_events.cpp", 6},
    {"player/core/net/load_stream_handlers.cpp", 1},
    {"player/core/net/url_request_servicing.cpp", 3},
    {"player/core/net/xml_socket.cpp", 3},
    {"player/core/sound/sound_control.cpp", 2},
    {"player/data/local_connection_manager.cpp", 4},
    {"player/data/shared_object_manager.cpp", 3},
    {"player/host/file_manager.cpp", 1},
    {"player/host/host_handle_operations.cpp", 1},
    // The entry points: declarations and definitions.
    {"player/core/clips/call_method.cpp", 16},
    {"player/core/core_player.h", 10},
    {"player/data/data_player.h", 2},
    {"player/script/script_machine.h", 5},
    {"player/script/script_player.h", 1},
};

// The calls of each source.
std::map<std::string, size_t> CallCounts(const std::map<std::string, std::string>& sources) {
  std::map<std::string, size_t> out;
  for (const auto& [path, code] : sources) out[path] = CountCalls(code, kCallEntries);
  return out;
}

// The sources whose count of calls differs from the list, with the count.
std::vector<std::string> Unlisted(const std::map<std::string, size_t>& counts) {
  std::vector<std::string> out;
  for (const auto& [path, n] : counts) {
    const auto found = kPlaces.find(path);
    if (n != (found == kPlaces.end() ? 0u : found->second)) out.push_back(path + ": " + std::to_string(n));
  }
  return out;
}

// The sources outside the door's two places that set the rights of a call
// for a value (EnterRightsForValue, RightsForValue).
std::vector<std::string> RightsSetElsewhere(const std::map<std::string, std::string>& sources) {
  std::vector<std::string> out;
  for (const auto& [path, code] : sources) {
    size_t enter = 0;
    size_t rights = 0;
    if (path == "player/core/clips/call_method.cpp") {
      enter = 2;   // its definition and CallForValue's
      rights = 2;  // its definition and EnterRightsForValue's
    } else if (path == "player/core/clips/init_clip_object.cpp") {
      enter = 1;   // a new clip's class
    } else if (path == "player/core/core_player.h") {
      enter = rights = 1;
    }
    if (CountCalls(code, {"EnterRightsForValue"}) != enter || CountCalls(code, {"RightsForValue"}) != rights) {
      out.push_back(path);
    }
  }
  return out;
}

TEST(ValueCallDoor, EveryPlaceThatCallsAScriptFunctionSaysWhatKindOfCallItMakes) {
  const std::map<std::string, std::string>& sources = PlayerSources();
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(Unlisted(CallCounts(sources)), std::vector<std::string>{})
      << "a call of a script function: a call for a value goes through CorePlayer::CallForValue; list the "
         "place here with its kind";
  // No entry that called a function for a value outside the door is back.
  for (const auto& [path, code] : sources)
    EXPECT_EQ(CountCalls(code, {"CallFunction", "CallMemberFunction"}), 0u) << path;
}

// Planted in copies of the sources, each way around the door is found: a
// conversion spelled as a call by name, a getter as a call of the value, an
// event call of a member, a spaced or qualified call in a new file, and the
// rights of a call for a value set elsewhere or twice; a comment and a log
// line call nothing.
TEST(ValueCallDoor, FindsEveryPlantedCallAroundTheDoor) {
  const std::map<std::string, std::string>& real = PlayerSources();
  const std::map<std::string, size_t> counts = CallCounts(real);
  ASSERT_EQ(Unlisted(counts), std::vector<std::string>{});
  struct Plant {
    const char* path;
    std::string code;
    bool found;
  };
  const Plant plants[] = {
      {"player/core/natives/string_natives.cpp",
       "void P(CorePlayer* p, AsObject* o) { p->CallMethodByName(o, \"toString\", 0); }\n", true},
      {"player/core/clips/variable_lookup.cpp",
       "void P(AsObject* s, AsValue* g) { CallFunctionValue(s, nullptr, g, 0, false); }\n", true},
      {"player/script/as_object.cpp",
       "void P(ScriptMachine* m, AsObject* o) {\n"
       "  m->CallMethod (o, nullptr, \"valueOf\", 0, false, false);\n"
       "}\n",
       true},
      {"player/core/natives/planted_natives.cpp",
       "void P(CorePlayer* p, AsObject* o, SecurityContext* c) {\n"
       "  p->CorePlayer::RunEventCall(o, \"valueOf\", 0, c);\n"
       "}\n",
       true},
      {"player/data/value_serializer.cpp",
       "void P(DataPlayer* p, AsObject* o) { p->CallMethodToEnd(o, \"toString\", 0); }\n", true},
      {"player/core/natives/array_sorter.cpp", "// p->CallMethod(o, nullptr, \"\", 2, false, false);\n", false},
      {"player/core/natives/array_sorter.cpp", "void P() { Log(\"CallMethod(%s)\", \"x\"); }\n", false},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.code);
    std::map<std::string, size_t> planted = counts;
    const auto source = real.find(plant.path);
    const std::string code =
        (source == real.end() ? std::string() : source->second) + dv_tree::CodeOnly(plant.code);
    planted[plant.path] = CountCalls(code, kCallEntries);
    EXPECT_EQ(Unlisted(planted).size(), plant.found ? 1u : 0u);
  }
  // Rights set by another place, or a second time in the door's places.
  const std::string setting =
      "void P(CorePlayer* p, std::optional<SecurityContextScope>* s, const ValueCall& c, AsObject* f) {\n"
      "  p->EnterRightsForValue(s, c, f, nullptr, false);\n"
      "}\n";
  for (const char* path : {"player/core/natives/object_natives.cpp", "player/core/clips/init_clip_object.cpp"}) {
    std::map<std::string, std::string> one = {{path, real.at(path) + setting}};
    EXPECT_EQ(RightsSetElsewhere(one), std::vector<std::string>{path});
  }
  std::map<std::string, std::string> chooser = {
      {"player/core/clips/variable_lookup.cpp",
       real.at("player/core/clips/variable_lookup.cpp") + "void P(CorePlayer* p, const ValueCall& c) {\n"
                                                          "  SecurityContextScope s(p);\n"
                                                          "  s.Enter(p->RightsForValue (c, nullptr));\n"
                                                          "}\n"}};
  EXPECT_EQ(RightsSetElsewhere(chooser), std::vector<std::string>{"player/core/clips/variable_lookup.cpp"});
  EXPECT_EQ(RightsSetElsewhere(real), std::vector<std::string>{});
}

TEST(ValueCallDoor, OnlyTheDoorMakesACallForAValueAndItSetsTheRightsBeforeAnyRuns) {
  const std::map<std::string, std::string>& sources = PlayerSources();
  // Only CallForValue and a new clip's class set the rights of a call for
  // a value.
  EXPECT_EQ(RightsSetElsewhere(sources), std::vector<std::string>{});
  // In the door they are entered before the call, which is refused when
  // the touching code may not make it, and before anything of it runs.
  const std::string& calls = sources.at("player/core/clips/call_method.cpp");
  const size_t door = calls.find("bool CorePlayer::CallForValue(const ValueCall& call, AsValue* result)");
  ASSERT_NE(door, std::string::npos);
  const size_t enter = calls.find("EnterRightsForValue(&rights, call, callee, holder, false)", door);
  const size_t call = calls.find("Call(how)", door);
  const size_t queue = calls.find("RunActionQueue(", door);
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(call, std::string::npos);
  EXPECT_LT(enter, call);
  EXPECT_LT(call, queue);
  const std::string& clips = sources.at("player/core/clips/init_clip_object.cpp");
  const size_t clip_enter = clips.find("EnterRightsForValue(&rights,");
  ASSERT_NE(clip_enter, std::string::npos);
  EXPECT_LT(clip_enter, clips.find("may && Call(call)"));
  // A ValueCall's watch context is the door's alone.
  const std::string& value_call = sources.at("player/script/value_call.h");
  EXPECT_NE(value_call.find("friend class CorePlayer;"), std::string::npos);
  EXPECT_EQ(WordsAt(value_call, "set_by_").size(), 2u) << "set_by_ has no reader but the door";
  for (const auto& [path, code] : sources) {
    if (path == "player/script/value_call.h" || path == "player/core/clips/call_method.cpp") continue;
    EXPECT_EQ(WordsAt(code, "set_by_").size(), 0u) << path;
  }
}

// What the compiler keeps of the door, planted in scratch sources as a
// native or the script layer would write them: none compiles.
TEST(ValueCallDoor, EachWayAroundTheDoorThatTheLanguageKeepsFailsToCompile) {
  const std::string headers =
      "#include <optional>\n#include \"player/core/core_player.h\"\n#include \"player/data/security_context_scope.h\"\n"
      "#include \"player/script/value_call.h\"\n";
  // A native builds a call for a value and hands it to the door.
  const std::string control =
      "bool Convert(ScriptPlayer* p, AsObject* o, AsName* name, AsValue* result) {\n"
      "  return p->CallForValue(ValueCall::Method(o, name), result);\n"
      "}\n";
  dv_tree::ExpectEachPlantRefused(
      headers, control,
      {
          {"watch_context_read", "SecurityContext* P(const ValueCall& c) { return c.set_by_; }", "private member"},
          {"made_with_a_context",
           "ValueCall P(AsObject* o, SecurityContext* c) { return ValueCall(o, nullptr, nullptr, nullptr, c); }", "private constructor"},
          {"braced_with_a_context",
           "ValueCall P(AsObject* o, SecurityContext* c) { return ValueCall{o, nullptr, nullptr, nullptr, c}; }", "private constructor"},
          {"rights_entered_by_a_native",
           "bool P(CorePlayer* p, const ValueCall& c, AsObject* f) {\n"
           "  std::optional<SecurityContextScope> s;\n"
           "  return p->EnterRightsForValue(&s, c, f, nullptr, false);\n"
           "}", "private member"},
          {"rights_asked_by_a_native", "SecurityContext* P(CorePlayer* p, const ValueCall& c) { return p->RightsForValue(c, nullptr); }", "private member"},
          {"script_layer_calls_by_name",
           "bool P(ScriptPlayer* p, AsObject* o) { return p->CallMethod(o, nullptr, \"valueOf\", 0, false, false); }", "no member named"},
      });
}

}  // namespace valuecalldoor
