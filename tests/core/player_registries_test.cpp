// The player's small services on a real player: script-access modes,
// low-memory rounds, the finished-sound list, the movie digest, the
// capability variables, the running code's security contexts and the
// access tests of objects and timelines.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "player/data/security_context_scope.h"
#include "player/runtime/md5.h"
#include "player/script/security_context.h"
#include "tests/core/variable_player_fixture.h"

namespace {

using vartest::VariablesTest;

// Exercises small player services on a player from the variables fixture and checks what each
// leaves behind. Tests that need a movie call OpenSimple, which puts a sprite named clip on the
// root; the others run with no movie open. Ownership is asserted through reference counts:
// whatever a test creates starts with one reference of its own, a service that keeps it adds one,
// and the test gives up its reference by hand. Security domains are locals of the tests, so
// contexts and registrations that point at them are cleared before those locals go.
class PlayerRegistries : public VariablesTest {
 protected:
  // The name given to the sprite here is the one the access test looks up with Child and
  // FindTarget, so changing it breaks those lookups.
  void OpenSimple(int version = 7) {
    swftest::Movie movie(version);
    swftest::Sprite& s = movie.DefineSprite(1);
    s.ShowFrame();
    movie.PlaceObject2(1, 1).SetName("clip");
    movie.ShowFrame();
    Open(movie);
  }
};

// Names match without regard to case but must match whole: "SAMEDOMAIN" is taken, "sameDomains" is
// not. The empty text is a valid name and means unset.
TEST_F(PlayerRegistries, ScriptAccessModesByName) {
  EXPECT_EQ(player.net().script_security().script_access_mode(), kScriptAccessUnset);
  EXPECT_STREQ(player.ScriptAccessModeText(), "");
  struct Case {
    const char* text;
    bool accepted;
    int32_t mode;
  } cases[] = {
      {"SAMEDOMAIN", true, kScriptAccessSameDomain}, {"always", true, kScriptAccessAlways},
      {"Never", true, kScriptAccessNever},           {"", true, kScriptAccessUnset},
      {"sometimes", false, kScriptAccessUnset},      {"sameDomains", false, kScriptAccessUnset},
  };
  // Each row starts from unset, so a refused text shows that it left the mode alone, whatever row
  // came before it.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ASSERT_TRUE(player.SetScriptAccessMode("")) << "back to unset first";
    EXPECT_EQ(player.SetScriptAccessMode(k.text), k.accepted);
    EXPECT_EQ(player.net().script_security().script_access_mode(), k.mode);
  }
  // The text read back is the player's own spelling, not the caller's: "samedomain" goes in and
  // "sameDomain" comes out.
  player.SetScriptAccessMode("samedomain");
  EXPECT_STREQ(player.ScriptAccessModeText(), "sameDomain");
  // A number that is no known mode yields an empty text, not a null pointer.
  EXPECT_STREQ(ScriptAccessModeName(7), "");
}

TEST_F(PlayerRegistries, LowMemoryLastsTwentyRounds) {
  EXPECT_FALSE(player.InLowMemoryMode());
  player.TickLowMemoryMode();
  EXPECT_FALSE(player.InLowMemoryMode()) << "a round outside the mode changes nothing";
  player.EnterLowMemoryMode();
  // The mode is checked after each tick, so ticks 1 to 20 all leave the player inside it.
  for (int round = 1; round <= 20; ++round) {
    player.TickLowMemoryMode();
    ASSERT_TRUE(player.InLowMemoryMode()) << "round " << round;
  }
  player.TickLowMemoryMode();
  EXPECT_FALSE(player.InLowMemoryMode()) << "the 21st round ends it";
}

// The list holds 64 objects. Once it is full, a newcomer takes the last slot, so of 65 queued
// sounds number 63 (counting from zero) is lost and number 64 sits in slot 63.
TEST_F(PlayerRegistries, TheSixtyFifthFinishedSoundReplacesTheSixtyFourth) {
  OpenSimple();
  std::vector<AsObject*> sounds;
  for (int i = 0; i < 65; ++i) sounds.push_back(AsObject::New(&player, false));
  for (AsObject* s : sounds) player.QueueSoundComplete(s);
  // A kept object has two references, the test's and the list's. The displaced one is back to the
  // test's alone, which shows that the overwrite released it.
  for (AsObject* s : sounds) {
    // The list holds one reference of each object it keeps.
    EXPECT_EQ(s->ref_count(), s == sounds[63] ? 1 : 2);
  }
  EXPECT_EQ(player.sound_complete_list().count(), 64);
  EXPECT_EQ(player.sound_complete_list().slot(63), sounds[64]);
  player.DeliverFinishedSounds();
  ASSERT_EQ(player.methods.size(), 64u);
  for (size_t i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(player.methods[i], "onSoundComplete");
    // Delivery follows queue order: receivers 0 to 62 are the sounds of the same index, and
    // receiver 63 is sound 64, the one that replaced its neighbour.
    EXPECT_EQ(player.method_receivers[i], sounds[i < 63 ? i : 64]);
    EXPECT_EQ(player.receiver_refs[i], 2) << "held while its handler runs";
  }
  EXPECT_EQ(player.sound_complete_list().count(), 0);
  for (AsObject* s : sounds) EXPECT_EQ(s->ref_count(), 1) << "released after delivery";
  EXPECT_EQ(player.operandStack.count(), 0) << "the handlers' results are dropped";
  // Only the test's own references are left at this point, so this is the last release of each
  // object.
  for (AsObject* s : sounds) s->Release(player.ScriptAllocator());
}

TEST_F(PlayerRegistries, TheMovieDigestIsTheMd5OfLevelZerosData) {
  EXPECT_EQ(player.GetMovieDigest(), nullptr) << "no movie yet";
  OpenSimple();
  const char* digest = player.GetMovieDigest();
  ASSERT_NE(digest, nullptr);
  ASSERT_EQ(std::string(digest).size(), 32u);
  // The digest text uses capital hex digits only; a lower-case digit fails here.
  for (const char* p = digest; *p; ++p) {
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(*p)) || (*p >= 'A' && *p <= 'F')) << digest;
  }
  // The expected text is worked out separately from the bytes of the opened file: the raw digest
  // first, then its 32 hex digits.
  uint8_t raw[kMD5DigestSize];
  MD5Digest(bytes.data(), bytes.size(), raw);
  char want[kMD5TextSize];
  MD5DigestText(raw, want);
  EXPECT_STREQ(digest, want) << "the digest of the whole file";
  // This compares addresses, not texts: the second call must return the very same buffer.
  EXPECT_EQ(player.GetMovieDigest(), digest) << "made once";
}

TEST_F(PlayerRegistries, CapabilityVariablesOfLevelZero) {
  // The value is 0x8000 + 0x10 + 0x1, three bits for the three abilities named beside it. Both
  // masks are set before the movie is opened.
  player.media_capabilities = 0x8011;  // MFI, MP3, stream sound
  player.device_capabilities = 0x12;   // SMS, mouse
  OpenSimple();
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"_capMFI", "1"},   {"_capCMIDI", "0"},  {"_capMIDI", "0"},        {"_capSMAF", "0"},
      {"_capMP3", "1"},   {"_capStreamSound", "1"}, {"_capCompoundSound", "1"},
      {"_capEmail", "0"}, {"_capSMS", "1"},    {"_capMMS", "0"},         {"_capLoadData", "0"},
      {"_capMouse", "1"}, {"_capStylus", "0"}, {"_capMappableSoftKeys", "0"},
      {"_cap4WayKeyAS", "0"},
  };
  // The variables read as the texts "1" and "0". Abilities whose bits are clear must still exist
  // and read "0", which is why the table lists them too.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Get(root(), k.name), k.value);
  }
  EXPECT_TRUE(player.HasMouse());
  EXPECT_FALSE(player.HasXMLSocket());
}

// The player holds one reference for the current context and another for the effective one, even
// when both are the same object.
TEST_F(PlayerRegistries, SecurityContextsAreHeldWhileCurrent) {
  SecurityDomain domain{0};
  SecurityContext* first = new SecurityContext(&domain, &domain, 7);
  SecurityContext* second = new SecurityContext(&domain, &domain, 7);
  player.SwitchSecurityContexts(first, second);
  EXPECT_EQ(player.CurrentSecurityContext(), first);
  EXPECT_EQ(player.EffectiveSecurityContext(), second);
  // One reference is the creator's and one the player's.
  EXPECT_EQ(first->refs(), 2);
  EXPECT_EQ(second->refs(), 2);
  // The caller's references may go: the player keeps its own.
  SecurityContext::Release(first);
  SecurityContext::Release(second);
  EXPECT_EQ(first->refs(), 1);
  // Replacing the current context drops the last reference to first, so first must not be read
  // from here on. The effective context stays as it was, so second is now held twice, once in each
  // role.
  player.SetCurrentSecurityContext(second);
  EXPECT_EQ(second->refs(), 2);
  // Clearing both roles gives up the last two references to second, while the domain it points to
  // is still in scope.
  player.SwitchSecurityContexts(nullptr, nullptr);
  EXPECT_EQ(player.CurrentSecurityContext(), nullptr);
  EXPECT_EQ(player.EffectiveSecurityContext(), nullptr);
}

TEST_F(PlayerRegistries, AScopeKeepsTheContextItSwitchedAwayFrom) {
  SecurityDomain domain{0};
  SecurityContext* outer = new SecurityContext(&domain, &domain, 7);
  SecurityContext* inner = new SecurityContext(&domain, &domain, 7);
  player.SetCurrentSecurityContext(outer);
  SecurityContext::Release(outer);
  ASSERT_EQ(outer->refs(), 1) << "only the player holds it";
  {
    // The scope remembers the contexts in force and puts them back when the block ends.
    SecurityContextScope scope(&player);
    scope.Enter(inner);
    EXPECT_EQ(player.CurrentSecurityContext(), inner);
    // Reading outer here is valid only because the scope took a reference. The player's was the
    // last one, and without the scope's the switch would have freed the object that is to be
    // restored.
    EXPECT_EQ(outer->refs(), 1) << "the scope holds it now";
  }
  EXPECT_EQ(player.CurrentSecurityContext(), outer);
  EXPECT_EQ(player.EffectiveSecurityContext(), nullptr);
  EXPECT_EQ(outer->refs(), 1);
  EXPECT_EQ(inner->refs(), 1) << "the player let the inner one go";
  // This drops the last reference to outer; inner still has the test's, released next.
  player.SetCurrentSecurityContext(nullptr);
  SecurityContext::Release(inner);
}

TEST_F(PlayerRegistries, AccessTestsOfObjectsAndTimelines) {
  OpenSimple(7);
  Timeline* clip = Child(root(), "clip");
  ASSERT_NE(clip, nullptr);
  // Two remote sites.
  SecurityDomain here{0, kSandboxRemote};
  // Both domains have the same contents; they are told apart as separate objects.
  SecurityDomain there{0, kSandboxRemote};
  SecurityContext* mine = new SecurityContext(&here, &here, 7);
  SecurityContext* theirs = new SecurityContext(&there, &there, 7);
  SecurityContext* old_mine = new SecurityContext(&here, &here, 5);
  // The foreign object, the clip and the root all get the other site's context, so the differing
  // answers below come from the kind of target and the mode, not from the owner.
  AsObject* foreign = AsObject::New(&player, false);
  foreign->SetSecurityContext(theirs);
  clip->script_object.SetSecurityContext(theirs);
  root()->script_object.SetSecurityContext(theirs);

  EXPECT_TRUE(player.CanAccessObject(foreign, 0)) << "no current context: everything";
  player.SetCurrentSecurityContext(mine);
  EXPECT_FALSE(player.CanAccessObject(foreign, 0));
  EXPECT_FALSE(player.CheckObjectAccess(foreign, 0));
  EXPECT_TRUE(player.CanAccessObject(foreign, 2)) << "mode 2 always";
  EXPECT_TRUE(player.CanAccessObject(nullptr, 0));
  EXPECT_TRUE(player.CheckObjectAccess(nullptr, 0)) << "no object to refuse";
  EXPECT_FALSE(player.CanAccessTimeline(clip, 0));
  EXPECT_TRUE(player.CanAccessTimeline(nullptr, 0));
  EXPECT_TRUE(player.CanAccessObject(&root()->script_object, 0))
      << "a movie's root is open to plain access";
  // The root's exception covers mode 0 only; mode 1 is refused as for any other object of the
  // other site.
  EXPECT_FALSE(player.CanAccessObject(&root()->script_object, 1));
  EXPECT_EQ(player.FindTarget(root(), "clip", false), nullptr) << "a clip the code may not reach";
  player.SetCurrentSecurityContext(theirs);
  EXPECT_TRUE(player.CheckObjectAccess(foreign, 0)) << "its own context";
  EXPECT_EQ(player.FindTarget(root(), "clip", false), clip);
  // SWF 5 code of another domain: only SWF 5 movies would let it in.
  player.SetCurrentSecurityContext(old_mine);
  // The frame makes the running code version 5, matching the version of old_mine.
  PushFrame(5);
  EXPECT_FALSE(player.CanAccessTimeline(clip, 0)) << "the clip's movie is SWF 7";
  PopFrame();

  // The clip and the root belong to the fixture and outlive this body, so their contexts are taken
  // off before the local domains disappear.
  player.SetCurrentSecurityContext(nullptr);
  clip->script_object.SetSecurityContext(nullptr);
  root()->script_object.SetSecurityContext(nullptr);
  foreign->Release(player.ScriptAllocator());
  SecurityContext::Release(mine);
  SecurityContext::Release(theirs);
  SecurityContext::Release(old_mine);
}

TEST_F(PlayerRegistries, QualityNames) {
  struct Case {
    int quality;
    int best;
    const char* name;
  } cases[] = {{0, 0, "LOW"}, {1, 0, "MEDIUM"}, {2, 0, "HIGH"}, {2, 1, "BEST"}, {1, 1, "MEDIUM"}};
  // The best flag counts only at quality 2: {2, 1} gives BEST, while {1, 1} stays MEDIUM.
  for (const Case& k : cases) {
    player.render_view().set_quality(k.quality);
    player.render_view().set_best_quality(k.best);
    EXPECT_STREQ(player.QualityName(), k.name);
  }
}

}  // namespace

namespace {

// Classes registered for symbols, per domain of the running code: a name
// is held once, the class records it and is kept with one reference; a
// new class or none replaces the old one, which forgets the name.
TEST_F(PlayerRegistries, ClassesRegisterPerDomainAndReplaceEachOther) {
  // From version 7 on, names compare exactly and the strict domain is used; below that, case is
  // ignored and the relaxed domain is used. So "Ball" misses "ball" in the first row, while "BALL"
  // finds it in the last.
  struct Case {
    const char* name;
    int version;           // of the running movie
    const char* lookup;    // asked for afterwards
    bool found;
  } cases[] = {
      {"SWF 7 compares exactly", 7, "Ball", false},
      {"SWF 7 finds the same text", 7, "ball", true},
      {"SWF 6 ignores case", 6, "BALL", true},
  };
  OpenSimple(7);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The running movie's version rule.
    player.level_zero()->SetMovieFlag(kMovieCaseSensitive, k.version >= 7);
    SecurityDomain strict{0};
    SecurityDomain relaxed{0};
    // The two domains differ, so the test can tell which one the version picked. The stranger uses
    // a single domain for both.
    SecurityContext* context = new SecurityContext(&strict, &relaxed, k.version);
    SecurityDomain other{0};
    SecurityContext* stranger = new SecurityContext(&other, &other, k.version);
    AsObject* first = AsObject::New(&player, false);
    AsObject* second = AsObject::New(&player, false);
    // Later counts are compared with this starting value, so each registration must add exactly
    // one reference and each removal take it back.
    const int32_t first_refs = first->ref_count();
    {
      SecurityContextScope scope(&player);
      scope.Enter(context);
      ASSERT_TRUE(player.RegisterClassForName("ball", first));
      EXPECT_STREQ(first->extra()->registered_name, "ball");
      EXPECT_EQ(first->ref_count(), first_refs + 1);
      EXPECT_EQ(player.CurrentSecurityDomain(k.version >= 7), k.version >= 7 ? &strict : &relaxed);
      // The same name again: the new class takes it over.
      ASSERT_TRUE(player.RegisterClassForName("ball", second));
      // The count stays at one because the entry was taken over, not doubled.
      EXPECT_EQ(player.clips().class_registry().count(), 1);
      EXPECT_EQ(first->extra()->registered_name, nullptr);
      EXPECT_EQ(first->ref_count(), first_refs);
      SecurityDomain* domain = player.CurrentSecurityDomain(k.version >= 7);
      const bool exact = k.version >= 7;
      EXPECT_EQ(player.clips().class_registry().Find(domain, k.lookup, exact) == second, k.found);
    }
    {
      // Another domain sees nothing, and registers for itself.
      SecurityContextScope scope(&player);
      scope.Enter(stranger);
      SecurityDomain* domain = player.CurrentSecurityDomain(k.version >= 7);
      EXPECT_EQ(player.clips().class_registry().Find(domain, "ball", k.version >= 7), nullptr);
      ASSERT_TRUE(player.RegisterClassForName("ball", first));
      // The same name now stands twice, once for each domain.
      EXPECT_EQ(player.clips().class_registry().count(), 2);
      // No class: the registration goes.
      ASSERT_TRUE(player.RegisterClassForName("ball", nullptr));
      EXPECT_EQ(player.clips().class_registry().count(), 1);
      EXPECT_EQ(first->ref_count(), first_refs);
    }
    // The registry still holds second under a domain local to this round, so it is emptied before
    // the round ends. The test's own reference keeps second alive for the check that its name was
    // forgotten.
    player.clips().class_registry().Clear(player.ScriptAllocator());
    EXPECT_EQ(second->extra()->registered_name, nullptr);
    first->Release(player.ScriptAllocator());
    second->Release(player.ScriptAllocator());
    SecurityContext::Release(context);
    SecurityContext::Release(stranger);
  }
}

}  // namespace
