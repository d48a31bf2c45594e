// The host's root movie gets its security context from the player's
// manager, by its URL and version, and its scripts run under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "player/data/security_manager.h"
#include "player/script/security_context.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace {

using enginetest::EngineDriver;

std::vector<uint8_t> TracingMovie(int version, const char* text) {
  swftest::Movie movie(version);
  movie.DoAction().Push(text).Trace().Stop();
  movie.ShowFrame();
  return movie.Finish();
}

TEST(SecurityContexts, TheRootMovieRunsUnderTheManagersContextForItsUrl) {
  for (int version : {6, 8}) {
    SCOPED_TRACE(version);
    EngineDriver driver;
    ASSERT_TRUE(driver.Load(TracingMovie(version, "root runs")));
    CorePlayer* player = driver.player();
    SecurityContext* root = player->level_zero()->script_object.security_context();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->manager(), &player->net().security_manager());
    EXPECT_EQ(player->net().security_manager().first_context(), root);
    EXPECT_EQ(root->swf_version(), version);
    EXPECT_EQ(root->IsStrict(), version > 6);
    EXPECT_EQ(root->GetDomainForm(false) != nullptr, version <= 6);
    EXPECT_STREQ(root->url(), player->level_zero()->url.full_text().c_str());
    // The same URL asked again by a movie of the same kind finds it.
    SecurityContext* again = player->ContextForMovieURL(
        root->url(), root->GetSandboxType(), version > 6 ? 2 : 1);
    EXPECT_EQ(again, root);
    SecurityContext::Release(again);
    driver.Run(2);
    EXPECT_EQ(std::vector<std::string>{"root runs"}, driver.TakeTraces());
  }
}

}  // namespace
