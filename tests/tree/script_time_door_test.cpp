// Script time has one ledger for the process: the port makes it where the
// instances are kept (ClientObject::ProcessScriptTime) and hands it to the
// player of every instance right where that player is made; a player keeps
// only its seat there, never accounts of its own, and every account and
// frame time is written by the ledger alone (player/script/
// script_time_ledger.*). The language keeps that a ledger, a site's entry
// and an account are made only by their listed friends and their times
// written by the ledger alone: each natural way around fails to compile.
// The port's side (one ledger, handed to every player it makes) is read
// from its sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/tree/code_text.h"
#include "tests/tree/include_scan.h"
#include "tests/tree/scratch_compile.h"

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

TEST(ScriptTimeDoor, EachWayOfMakingALedgerOrWritingItsTimesElsewhereFailsToCompile) {
  const std::string headers = "#include <memory>\n#include <new>\n#include \"player/script/script_time_ledger.h\"\n";
  // A player reads its sites, sits at the ledger it was handed or its own,
  // and charges through the ledger.
  const std::string control =
      "uint32_t Read(const ScriptTimeSite* s) { return s->account_ms() + s->frame_ms(); }\n"
      "ScriptTimeLedger* Sit(ScriptTimeSeat* seat) { return seat->Ledger(); }\n"
      "void Charge(ScriptTimeLedger* l, ScriptTimeSite* s) { l->Charge(s, 1); }\n";
  dv_tree::ExpectEachPlantRefused(
      headers, control,
      {
          {"held_by_value", "void P() { ScriptTimeLedger mine; (void)mine; }", "private constructor"},
          {"made_with_new", "ScriptTimeLedger* P() { return new ScriptTimeLedger(); }", "private constructor"},
          {"made_in_place", "ScriptTimeLedger* P(void* memory) { return new (memory) ScriptTimeLedger(); }", "private constructor"},
          {"created", "ScriptTimeLedger* P() { return ScriptTimeLedger::Create(); }", "private member"},
          {"spare_taken", "ScriptTimeLedger* P() { return ScriptTimeLedger::Spare(); }", "private member"},
          {"made_unique", "auto P() { return std::make_unique<ScriptTimeLedger>(); }", "private constructor"},
          {"member_of_a_player", "struct MyPlayer { ScriptTimeLedger ledger; };\nMyPlayer* P() { return new MyPlayer(); }", "deleted"},
          {"copied", "void P(ScriptTimeLedger* shared) { ScriptTimeLedger copy = *shared; (void)copy; }", "deleted"},
          {"site_by_value", "void P() { ScriptTimeSite site; (void)site; }", "private constructor"},
          {"account_made", "ScriptTimeAccount* P() { return new ScriptTimeAccount(nullptr, nullptr); }", "private constructor"},
          {"account_written", "void P(ScriptTimeSite* s) { s->account_->unended_ms = 0; }", "private member"},
          {"frame_time_written", "void P(ScriptTimeSite* s) { s->frame_ms_ = 0; }", "private member"},
      });
}

// The class's friends, as the compiler lets them in: the makers of a
// ledger are the host's door and a seat, of a site and an account the
// ledger (and a seat, for its spare entry; a site, to read its account).
TEST(ScriptTimeDoor, TheLedgersMakersAreItsListedFriends) {
  const std::string header =
      dv_tree::CodeOnly(dv_tree::ReadText(fs::path(dv::SourceDir()) / "player/script/script_time_ledger.h"));
  const auto friends_of = [&header](const std::string& head) {
    const size_t at = header.find(head);
    EXPECT_NE(at, std::string::npos) << head;
    const std::string body = at == std::string::npos ? std::string() : header.substr(at, header.find("\n};", at) - at);
    std::vector<std::string> out;
    const std::regex friend_of(R"(\bfriend\s+([^;]*);)");
    for (std::sregex_iterator it(body.begin(), body.end(), friend_of), end; it != end; ++it) {
      std::string f = (*it)[1].str();
      f.erase(std::unique(f.begin(), f.end(), [](char a, char b) { return a == ' ' && b == ' '; }), f.end());
      out.push_back(f);
    }
    return out;
  };
  EXPECT_EQ(friends_of("class ScriptTimeLedger {"),
            (std::vector<std::string>{"class ScriptTimeSeat", "ScriptTimeLedger* CreateScriptTimeLedger()",
                                      "void DestroyScriptTimeLedger(ScriptTimeLedger* ledger)"}));
  EXPECT_EQ(friends_of("class ScriptTimeSite {"),
            (std::vector<std::string>{"class ScriptTimeLedger", "class ScriptTimeSeat"}));
  EXPECT_EQ(friends_of("class ScriptTimeAccount {"),
            (std::vector<std::string>{"class ScriptTimeLedger", "class ScriptTimeSite"}));
  EXPECT_EQ(friends_of("class ScriptTimeSeat {"), (std::vector<std::string>{"class ScriptTimeLedger"}));
  // A seat of its own is held only by the script machine (a player keeps
  // one seat).
  const std::regex seat_held(R"(\bScriptTimeSeat\s+[A-Za-z_]\w*\s*(;|\{|=|\[|\())");
  EXPECT_EQ(OutsideTheLedger(seat_held, {"ScriptTimeSeat"}),
            std::vector<std::string>{"player/script/script_machine.h: ScriptTimeSeat timeSeat_;"});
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
