// Script time has one ledger for the process: the port makes it where the
// instances are kept (ClientObject::ProcessScriptTime) and hands it to the
// player of every instance right where that player is made; a player keeps
// only its seat there, never accounts of its own, and every account and
// frame time is written by the ledger alone (player/script/
// script_time_ledger.*). No other source holds a ledger or a site's entry
// by value, makes one, or writes their times, so a player added later
// draws on the same accounts.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/include_scan.h"

// Named: the sources of a test batch share one anonymous namespace.
namespace scripttimedoor {

namespace fs = std::filesystem;

bool IsLedgerSource(const std::string& relative) {
  return relative == "player/script/script_time_ledger.h" || relative == "player/script/script_time_ledger.cpp";
}

struct Source {
  std::string relative;
  std::string code;
};

// The code of player/ and dorvik/ outside the ledger's own sources, read
// once.
const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = [] {
    const fs::path top(dv::SourceDir());
    std::vector<Source> out;
    for (const char* dir : {"player", "dorvik"}) {
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / dir)) {
        if (!e.is_regular_file() || !dv_tree::IsSource(e.path())) continue;
        const std::string relative = fs::relative(e.path(), top).string();
        if (IsLedgerSource(relative)) continue;
        out.push_back(Source{relative, dv_tree::CodeOnly(dv_tree::ReadText(e.path()))});
      }
    }
    return out;
  }();
  return sources;
}

// "file: text" for every match of the pattern in those sources; words: a
// text one of which each match holds (the sources without any are passed
// over unsearched).
std::vector<std::string> OutsideTheLedger(const std::regex& pattern, const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const Source& source : Sources()) {
    bool named = false;
    for (const std::string& w : words) named = named || source.code.find(w) != std::string::npos;
    if (!named) continue;
    for (std::sregex_iterator it(source.code.begin(), source.code.end(), pattern), end; it != end; ++it)
      out.push_back(source.relative + ": " + it->str());
  }
  return out;
}

// The count of matches of the pattern in one source's code.
int CountIn(const std::string& relative, const std::regex& pattern) {
  const std::string code = dv_tree::CodeOnly(dv_tree::ReadText(fs::path(dv::SourceDir()) / relative));
  return static_cast<int>(std::distance(std::sregex_iterator(code.begin(), code.end(), pattern), std::sregex_iterator()));
}

TEST(ScriptTimeDoor, NoPlayerKeepsAccountsOfItsOwn) {
  // A ledger, a site's entry or an account held by value, or made.
  const std::regex by_value(
      R"(\b(ScriptTimeLedger|ScriptTimeSite|ScriptTimeAccount)\s+[A-Za-z_]\w*\s*(;|\{|=|\[|\((?!\s*\)\s*const)))");
  const std::regex made(R"(\bnew\b[^;]*\b(ScriptTimeLedger|ScriptTimeSite|ScriptTimeAccount)\b)");
  const std::vector<std::string> names = {"ScriptTimeLedger", "ScriptTimeSite", "ScriptTimeAccount"};
  EXPECT_EQ(OutsideTheLedger(by_value, names), std::vector<std::string>());
  EXPECT_EQ(OutsideTheLedger(made, names), std::vector<std::string>());
}

TEST(ScriptTimeDoor, OnlyTheLedgerWritesTheTimes) {
  // The fields of the accounts and the entries, by name.
  const std::regex fields(R"(\b(unended_ms|running_ms|frame_ms_|waiting_|over_|held_|waiting_sites_)\b)");
  const std::vector<std::string> found =
      OutsideTheLedger(fields, {"unended_ms", "running_ms", "frame_ms_", "waiting_", "over_", "held_"});
  // Other classes' own members of those names are none of the ledger's:
  // only the script machine and the ledger's users are looked at.
  std::vector<std::string> in_script;
  for (const std::string& f : found)
    if (f.rfind("player/script/", 0) == 0) in_script.push_back(f);
  EXPECT_EQ(in_script, std::vector<std::string>());
}

TEST(ScriptTimeDoor, ThePortHandsItsOneLedgerToEveryPlayerItMakes) {
  const std::regex create(R"(\bCreateScriptTimeLedger\s*\()");
  const std::regex share(R"(\bShareScriptTime\s*\(\s*player\s*,\s*ProcessScriptTime\s*\(\s*\)\s*\))");
  const std::regex make_player(R"(\bEI_CreatePlayer\s*\()");
  std::vector<std::string> creators, makers;
  for (const std::string& f : OutsideTheLedger(create, {"CreateScriptTimeLedger"}))
    if (f.rfind("dorvik/", 0) == 0) creators.push_back(f.substr(0, f.find(':')));
  for (const std::string& f : OutsideTheLedger(make_player, {"EI_CreatePlayer"}))
    if (f.rfind("dorvik/", 0) == 0) makers.push_back(f.substr(0, f.find(':')));
  // One ledger, made where the instances are kept.
  EXPECT_EQ(creators, std::vector<std::string>{"dorvik/instance/client_object_static.cpp"});
  // Every player the port makes is made in one place, which shares it.
  EXPECT_EQ(makers, std::vector<std::string>{"dorvik/instance/client_object_init.cpp"});
  EXPECT_EQ(CountIn("dorvik/instance/client_object_init.cpp", make_player), 1);
  EXPECT_EQ(CountIn("dorvik/instance/client_object_init.cpp", share), 1);
}

}  // namespace scripttimedoor
