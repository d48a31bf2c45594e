// A load or request that script starts takes the rights of the code that
// asks, never those of the clip, object or movie it names. Two doors keep
// it: every native runs only through CorePlayer::Call, which asks
// CorePlayer::RightsToCall (a native or a class library's function runs with
// its caller's context), and every request's rights come from
// CorePlayer::RequestingContext. Here: no other source runs a native, no
// request is given another context but at the listed places, and the
// sources that start requests read no object's or timeline's context but
// at the listed places, each for something that grants nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"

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

TEST(RequestRights, EveryScriptRequestTakesTheContextOfTheCodeThatAsks) {
  const std::map<std::string, std::string> sources = PlayerSources();
  ASSERT_FALSE(sources.empty());
  // A request's context is set from RequestingContext(), or cleared; only
  // requests no script makes are given theirs: the host's own load, an
  // import's load (its importer's), a text field's inline image (the
  // field's movie's).
  const std::regex assignment(R"(caller_context\s*=[^=][^;]*;)");
  const std::map<std::string, size_t> given = {
      {"player/host/scripting_entry_points.cpp", 1},
      {"player/core/net/url_request_servicing.cpp", 1},
      {"player/core/text_player_services.cpp", 1},
  };
  for (const auto& [path, code] : sources) {
    size_t others = 0;
    for (std::sregex_iterator it(code.begin(), code.end(), assignment), end; it != end; ++it) {
      const std::string text = it->str();
      if (text.find("RequestingContext()") != std::string::npos || text.find("nullptr") != std::string::npos) {
        continue;
      }
      ++others;
    }
    const auto found = given.find(path);
    EXPECT_EQ(others, found == given.end() ? 0u : found->second) << "a request given another context in " << path;
  }
  std::map<std::string, std::string> requesters;
  for (const auto& [path, code] : sources)
    if (StartsRequests(path)) requesters[path] = code;
  ASSERT_GE(requesters.size(), 10u);
  // No request source reads the running context but through the door,
  // except where nothing is asked for: a timer's creator and its clear, a
  // SharedObject's store site, a bitmap draw's reach, allowDomain's grant
  // and the sandbox type it tells.
  ExpectOnlyAt(requesters, std::regex(R"(\b(Current|Effective)SecurityContext\s*\()"),
               {{"player/core/natives/interval_natives.cpp", 2},
                {"player/core/natives/shared_object_natives.cpp", 1},
                {"player/core/natives/bitmap_data_natives.cpp", 1},
                {"player/core/natives/security_natives.cpp", 2}},
               "the running context outside RequestingContext");
  // Nor an object's or a timeline's context, except the colour and clip
  // natives' rule for the device's own clips, the load action's test that
  // the caller may reach its target clip, and a socket's text version.
  ExpectOnlyAt(requesters,
               std::regex(R"(\b(security_context|effective_context|TimelineSecurityContext|OwningContext|ContextOf)\s*\()"),
               {{"player/core/natives/color_natives.cpp", 2},
                {"player/core/natives/movieclip_natives.cpp", 2},
                {"player/core/net/url_actions.cpp", 1},
                {"player/core/net/xml_socket.cpp", 4}},
               "an object's or a timeline's context");
}

}  // namespace requestrights
