// A load or request that script starts takes the rights of the code that
// asks, never those of the clip, object or movie it names. Two doors keep
// it: every native runs only through CorePlayer::Call, which asks
// CorePlayer::RightsToCall (a native or a class library's function runs with
// its caller's context), and every request is made for its asker
// (player/core/net/url_request.h): a URLRequest has one constructor, which
// takes a RequestAsker, and only the player makes one: a script's from
// CorePlayer::RequestingContext, the player's own loads by name. A request
// without its asker's context is refused when it is queued and never
// served. Here: no other source runs a native; the type keeps its asker
// (each plant of a request without one fails to compile); every request of
// the player's sources is made for RequestingAsker() or at a listed place,
// and the queue and the servicing refuse one without its asker (each plant
// the compiler lets through, the guard refuses); and the sources that start
// requests read no object's or timeline's context but at the listed places,
// each for something that grants nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/scratch_compile.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace requestrights {

namespace fs = std::filesystem;

// Every source under player/, by its path from the checkout, as code.
std::map<std::string, std::string> PlayerSources() {
  std::map<std::string, std::string> out;
  const fs::path top = dv::SourceDir();
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / "player")) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    out[fs::relative(e.path(), top).generic_string()] = dv_tree::CodeOnly(dv_tree::ReadText(e.path()));
  }
  return out;
}

size_t CountOf(const std::string& code, const std::regex& pattern) {
  return static_cast<size_t>(std::distance(std::sregex_iterator(code.begin(), code.end(), pattern),
                                           std::sregex_iterator()));
}

// The places where a pattern may stand, with how often; every other source
// holds it nowhere.
void ExpectOnlyAt(const std::map<std::string, std::string>& sources, const std::regex& pattern,
                  const std::map<std::string, size_t>& allowed, const std::string& what) {
  for (const auto& [path, code] : sources) {
    const auto found = allowed.find(path);
    const size_t expected = found == allowed.end() ? 0 : found->second;
    EXPECT_EQ(CountOf(code, pattern), expected) << what << " in " << path;
  }
}

// The sources that start loads and requests for script.
bool StartsRequests(const std::string& path) {
  return path.rfind("player/core/natives/", 0) == 0 || path == "player/core/net/url_actions.cpp" ||
         path == "player/core/net/xml_socket.cpp";
}

TEST(RequestRights, NativesRunOnlyThroughTheCallThatAsksTheirRights) {
  const std::map<std::string, std::string> sources = PlayerSources();
  ASSERT_FALSE(sources.empty());
  // The one record a native is run with, and the one runner.
  ExpectOnlyAt(sources, std::regex(R"(\bAsNativeCall\s+[A-Za-z_]\w*\s*;)"),
               {{"player/core/clips/call_method.cpp", 1}}, "a native call record");
  ExpectOnlyAt(sources, std::regex(R"(\bCallNative\s*\()"),
               {{"player/core/clips/call_method.cpp", 2}, {"player/core/core_player.h", 1}},
               "CallNative");
  // Within Call, the rights are asked before the native runs.
  const std::string& calls = sources.at("player/core/clips/call_method.cpp");
  const size_t call = calls.find("bool CorePlayer::Call(");
  ASSERT_NE(call, std::string::npos);
  const size_t rights = calls.find("RightsToCall(", call);
  const size_t native = calls.find("CallNative(", call);
  ASSERT_NE(rights, std::string::npos);
  ASSERT_NE(native, std::string::npos);
  EXPECT_LT(rights, native);
  // And RightsToCall lets a native or the library's code act for its caller.
  const size_t door = calls.find("CorePlayer::CallRights CorePlayer::RightsToCall(");
  ASSERT_NE(door, std::string::npos);
  const size_t acts = calls.find("if (ActsForItsCaller(callee)) return CallRights::kAsCaller;", door);
  EXPECT_NE(acts, std::string::npos);
}

using Sources = std::map<std::string, std::string>;

// Whether the code holds one of the words (a source without any is not
// searched: the patterns are slow to run).
bool Names(const std::string& code, const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (code.find(w) != std::string::npos) return true;
  return false;
}

// "path: what" for a count of a pattern other than the allowed one; each
// match holds one of the words.
void CountOnlyAt(const Sources& sources, const std::regex& pattern, const std::vector<std::string>& words,
                 const std::map<std::string, size_t>& allowed, const std::string& what,
                 std::vector<std::string>* out) {
  for (const auto& [path, code] : sources) {
    const auto found = allowed.find(path);
    const size_t expected = found == allowed.end() ? 0 : found->second;
    const size_t n = Names(code, words) ? CountOf(code, pattern) : 0;
    if (n != expected) out->push_back(path + ": " + what + " " + std::to_string(n) + " times, not " + std::to_string(expected));
  }
}

// Whether the whitespace-free code holds the whitespace-free text.
bool Holds(const std::string& code, const std::string& text) {
  auto squeeze = [](const std::string& t) {
    std::string out;
    for (char c : t)
      if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
  };
  return squeeze(code).find(squeeze(text)) != std::string::npos;
}

// The text from a head to the first end mark after it (a function
// definition's "\n}\n", a class's "\n};"), or empty.
std::string BodyOf(const std::string& code, const std::string& head, const std::string& end_mark = "\n}\n") {
  const size_t at = code.find(head);
  if (at == std::string::npos) return std::string();
  const size_t end = code.find(end_mark, at);
  return code.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// What breaks the request door in the sources, one line each.
std::vector<std::string> RequestDoorViolations(const Sources& sources) {
  std::vector<std::string> out;
  const std::string type_header = "player/core/net/url_request.h";
  const std::string servicing = "player/core/net/url_request_servicing.cpp";
  // Every request is made for an asker from RequestingAsker(), or at a
  // listed place: the player's own loads name theirs (AskerOf), the policy
  // files their fetch, and the queue copies what it takes.
  const std::regex made(R"((?:^|[^~:\w])URLRequest\s*(?:[A-Za-z_]\w*\s*)?\(([^;{]*)\)\s*[;{)])");
  const std::regex from_door(R"(^\s*(?:[A-Za-z_]\w*\s*(?:->|\.)\s*)*RequestingAsker\s*\(\s*\)\s*$)");
  const std::map<std::string, std::map<std::string, size_t>> named = {
      {servicing, {{"AskerOf(context)", 1}, {"AskerOf(caller)", 1}, {"*given", 1}}},
      {"player/core/text_player_services.cpp", {{"AskerOf(context)", 1}}},
      {"player/core/net/policy_file_manager.cpp", {{"RequestAsker(nullptr, true)", 1}}},
  };
  for (const auto& [path, code] : sources) {
    if (path == type_header || path == "player/core/net/url_request.cpp") continue;
    std::map<std::string, size_t> seen;
    if (code.find("URLRequest") == std::string::npos) continue;
    for (std::sregex_iterator it(code.begin(), code.end(), made), end; it != end; ++it) {
      const std::string asker = (*it)[1].str();
      if (std::regex_match(asker, from_door)) continue;
      // Declarations of functions that take or give a request.
      if (asker.find("URLRequest*") != std::string::npos || asker.find("URLRequest *") != std::string::npos) continue;
      ++seen[asker];
    }
    const auto listed = named.find(path);
    const std::map<std::string, size_t> allowed = listed == named.end() ? std::map<std::string, size_t>() : listed->second;
    for (const auto& [asker, n] : seen) {
      const auto ok = allowed.find(asker);
      if (ok == allowed.end() || ok->second != n) out.push_back(path + ": a request made for " + asker);
    }
    for (const auto& [asker, n] : allowed) {
      if (!seen.count(asker)) out.push_back(path + ": the request made for " + asker + " is gone");
    }
  }
  // Askers are made only by the door, the player's own named loads and the
  // policy files' fetch.
  CountOnlyAt(sources, std::regex(R"(\bRequestAsker\s*\()"), {"RequestAsker"},
              {{type_header, 1}, {servicing, 2}, {"player/core/net/policy_file_manager.cpp", 1}},
              "an asker made", &out);
  CountOnlyAt(sources, std::regex(R"(\bAskerOf\s*\()"), {"AskerOf"},
              {{"player/core/core_player.h", 1}, {servicing, 3}, {"player/core/text_player_services.cpp", 1}},
              "AskerOf", &out);
  const auto find = [&](const std::string& path) {
    const auto it = sources.find(path);
    return it == sources.end() ? std::string() : it->second;
  };
  // The door: the context RequestingContext() gives, and only the player
  // and the policy files make askers; a request's asker is private, its
  // only constructor takes one.
  const std::string service = find(servicing);
  if (!Holds(service, "RequestAsker CorePlayer::RequestingAsker() { return RequestAsker(RequestingContext(), false); }"))
    out.push_back(servicing + ": RequestingAsker() does not give RequestingContext()");
  const std::string type = find(type_header);
  const std::string asker_class = BodyOf(type, "class RequestAsker {", "\n};");
  const size_t asker_private = asker_class.find(" private:");
  const size_t asker_made = asker_class.find("RequestAsker(SecurityContext*");
  if (asker_private == std::string::npos || asker_made == std::string::npos || asker_made < asker_private)
    out.push_back(type_header + ": an asker may be made outside the player");
  if (CountOf(asker_class, std::regex(R"(\bfriend\b)")) != 2 || !Holds(asker_class, "friend class CorePlayer;") ||
      !Holds(asker_class, "friend class PolicyFileManager;"))
    out.push_back(type_header + ": the askers have other makers");
  const std::string request_struct = BodyOf(type, "struct URLRequest {", "\n};");
  const size_t request_private = request_struct.find(" private:");
  const size_t field = request_struct.find("SecurityContext* caller_context_;");
  if (request_private == std::string::npos || field == std::string::npos || field < request_private)
    out.push_back(type_header + ": a request's asker may be written");
  if (CountOf(request_struct, std::regex(R"(\bURLRequest\s*\(\s*\))")) != 0 ||
      !Holds(request_struct, "explicit URLRequest(RequestAsker asker);"))
    out.push_back(type_header + ": a request may be made without an asker");
  // The queue refuses a request without its asker before it takes it, and
  // the servicing serves none: nothing falls back on the target's context.
  const std::string queue = BodyOf(service, "int CorePlayer::QueueURLRequest(");
  const size_t refused = queue.find("!given->caller_context()");
  const size_t taken = queue.find("AppendRequest(");
  if (refused == std::string::npos || taken == std::string::npos || refused > taken)
    out.push_back(servicing + ": the queue takes a request without its asker");
  const std::string serve = BodyOf(service, "int CorePlayer::ServiceOneRequest(");
  const size_t guard = serve.find("if (!caller && (request->target || request->target_object)) return kRequestNotStarted;");
  const size_t first_start = serve.find("StartURLRequest(request, 0");
  if (guard == std::string::npos || first_start == std::string::npos || guard > first_start)
    out.push_back(servicing + ": the servicing serves a request without its asker");
  CountOnlyAt(sources, std::regex(R"(\?[^;:?]*:\s*target_context\b|\bStartURLRequest\s*\([^;]*target_context)"),
              {"target_context"}, {}, "the target's context as the asker's", &out);
  // No request source reads the running context but through the door,
  // except where nothing is asked for: a timer's creator and its clear, a
  // SharedObject's store site, a bitmap draw's reach, allowDomain's grant
  // and the sandbox type it tells.
  Sources requesters;
  for (const auto& [path, code] : sources)
    if (StartsRequests(path)) requesters[path] = code;
  CountOnlyAt(requesters, std::regex(R"(\b(Current|Effective)SecurityContext\s*\()"),
              {"CurrentSecurityContext", "EffectiveSecurityContext"},
              {{"player/core/natives/interval_natives.cpp", 2},
               {"player/core/natives/shared_object_natives.cpp", 1},
               {"player/core/natives/bitmap_data_natives.cpp", 1},
               {"player/core/natives/security_natives.cpp", 2}},
              "the running context outside RequestingContext", &out);
  // Nor an object's or a timeline's context, except the colour and clip
  // natives' rule for the device's own clips, the load action's test that
  // the caller may reach its target clip, and a socket's text version.
  CountOnlyAt(requesters,
              std::regex(R"(\b(security_context|effective_context|TimelineSecurityContext|OwningContext|ContextOf)\s*\()"),
              {"security_context", "effective_context", "TimelineSecurityContext", "OwningContext", "ContextOf"},
              {{"player/core/natives/color_natives.cpp", 2},
               {"player/core/natives/movieclip_natives.cpp", 2},
               {"player/core/net/url_actions.cpp", 1},
               {"player/core/net/xml_socket.cpp", 4}},
              "an object's or a timeline's context", &out);
  return out;
}

TEST(RequestRights, EveryRequestIsMadeForTheCodeThatAsksThroughOneDoor) {
  const Sources sources = PlayerSources();
  ASSERT_GE(sources.size(), 100u);
  size_t requesters = 0;
  for (const auto& [path, code] : sources) requesters += StartsRequests(path) ? 1 : 0;
  ASSERT_GE(requesters, 10u);
  EXPECT_EQ(RequestDoorViolations(sources), std::vector<std::string>());
}

// A copy of the sources with one text replaced (the test fails when the
// text is not there to replace).
Sources Planted(const Sources& sources, const std::string& path, const std::string& from, const std::string& to) {
  Sources copy = sources;
  std::string& code = copy[path];
  const size_t at = code.find(from);
  EXPECT_NE(at, std::string::npos) << path << " holds no " << from;
  if (at != std::string::npos) code.replace(at, from.size(), to);
  return copy;
}

// Plants the compiler lets through (code of the player itself, which may
// make askers), each in a copy of the sources: the guard refuses each.
TEST(RequestRights, EachPlantOfARequestWithoutItsAskerIsRefusedByTheGuard) {
  const Sources sources = PlayerSources();
  struct Plant {
    const char* name;
    const char* path;
    const char* from;
    const char* to;
  };
  const Plant plants[] = {
      {"the load action asks as its target clip, through the player's own asker", "player/core/net/url_actions.cpp",
       "URLRequest request(RequestingAsker());", "URLRequest request(AskerOf(TimelineSecurityContext(target)));"},
      {"the load action makes an asker of the clip's owner", "player/core/net/url_actions.cpp",
       "URLRequest request(RequestingAsker());",
       "URLRequest request(RequestAsker(OwningContext(&target->script_object), false));"},
      {"a Sound's load made as the player's own fetch", "player/core/natives/sound_natives.cpp",
       "URLRequest request(c.player->RequestingAsker());", "URLRequest request(RequestAsker(nullptr, true));"},
      {"the door gives the effective context of what runs", "player/core/net/url_request_servicing.cpp",
       "return RequestAsker(RequestingContext(), false);", "return RequestAsker(EffectiveSecurityContext(), false);"},
      {"the servicing falls back on the target's context", "player/core/net/url_request_servicing.cpp",
       "return StartURLRequest(request, 0, caller)", "return StartURLRequest(request, 0, caller ? caller : target_context)"},
      {"the queue takes a request without its asker", "player/core/net/url_request_servicing.cpp",
       "given->players_own() ? names_something : !given->caller_context()", "given->players_own() && names_something"},
      {"another maker of askers", "player/core/net/url_request.h", "friend class PolicyFileManager;",
       "friend class PolicyFileManager;\n  friend class PlayerNet;"},
      {"a request's asker written in place", "player/core/net/url_request.h", " private:\n  SecurityContext* caller_context_;",
       "  SecurityContext* caller_context_;\n private:"},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.name);
    const std::vector<std::string> refused =
        RequestDoorViolations(Planted(sources, p.path, dv_tree::CodeOnly(p.from), dv_tree::CodeOnly(p.to)));
    EXPECT_FALSE(refused.empty()) << "the guard let it through";
    if (!refused.empty()) std::printf("plant \"%s\": %s\n", p.name, refused.front().c_str());
  }
}

// Plants of a request without its asker in a scratch source outside the
// player (as a native would write them): none compiles, each for the
// door's reason. A source that only reads a request's asker compiles.
TEST(RequestRights, EachPlantOfARequestWithoutItsAskerFailsToCompile) {
  dv_tree::ExpectEachPlantRefused(
      "#include <new>\n#include \"player/core/net/url_request.h\"\n",
      "SecurityContext* AskerOf(const URLRequest& r) { return r.caller_context(); }\n"
      "URLRequest* Copy(const URLRequest& r) { return new URLRequest(r); }",
      {
          {"declared", "void Load() { URLRequest request; (void)request; }", "no matching constructor"},
          {"made_in_place", "URLRequest* Load(void* block) { return new (block) URLRequest(); }",
           "no matching constructor"},
          {"asker_of_a_context",
           "void Load(SecurityContext* target) { URLRequest request(RequestAsker(target, false)); }",
           "private constructor"},
          {"players_own_fetch", "void Load() { URLRequest request(RequestAsker(nullptr, true)); }",
           "private constructor"},
          {"asker_written", "void Load(URLRequest* r, SecurityContext* target) { r->caller_context() = target; }",
           "not assignable"},
          {"asker_field_written",
           "void Load(URLRequest* r, SecurityContext* target) { r->caller_context_ = target; }", "private member"},
          {"asker_derived",
           "struct Mine : RequestAsker { explicit Mine(SecurityContext* c) : RequestAsker(c, false) {} };\n"
           "void Load(SecurityContext* target) { URLRequest request(Mine{target}); }",
           "private constructor"},
      });
}

}  // namespace requestrights
