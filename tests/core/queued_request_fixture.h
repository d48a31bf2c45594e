// A real player whose level-0 movie (a sprite "a" holding a sprite "b" at
// depth 1, then a script) runs its first frame through the class library;
// the URL requests the script queued are read from the player's queue
// before any servicing takes them.
#ifndef TESTS_CORE_QUEUED_REQUEST_FIXTURE_H_
#define TESTS_CORE_QUEUED_REQUEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/net/url_request.h"
#include "player/script/as_object.h"
#include "tests/core/movie_player_fixture.h"
#include "tests/support/script_text.h"

namespace movietest {

struct QueuedLoad {
  std::string url;
  std::string target;  // "<null>" without
  uint32_t flags;
  std::string post;     // "<null>" without
  int32_t post_length;
  std::string headers;  // "<null>" without
  std::string loader_target;  // of the MovieClipLoader record; "<none>" without
  int32_t loader_level;
  std::string target_object;  // the object's "name" member; "<none>" without
  uint8_t host_flag;
  uint8_t utf8_text;
  bool has_caller;
};

inline std::string Or(const char* text, const char* none) { return text ? text : none; }

class QueuedRequestTest : public MoviePlayerTest {
 protected:
  // A movie of the version with a sprite "a" (holding "b") at depth 1, whose
  // first frame runs the script; its actions run, nothing is serviced.
  void Run(int version, const std::string& script) {
    swftest::Movie movie(version);
    swftest::Sprite& inner = movie.DefineSprite(1);
    inner.ShowFrame();
    swftest::Sprite& outer = movie.DefineSprite(2);
    outer.PlaceObject2(1, 1).SetName("b");
    outer.ShowFrame();
    movie.PlaceObject2(2, 1).SetName("a");
    std::string error;
    ASSERT_TRUE(swftest::WriteScript(&movie.DoAction(), script, &error)) << error;
    movie.ShowFrame();
    Load(movie);
    level0().ShowFirstFrame();
    ASSERT_EQ(player().rootMovieLoaded, 1);
    // The script's clocks start now, as a frame starts them.
    player().scriptStartTime = player().frameStartTime = CorePlayer::Now();
    player().RunActionQueue(1, 0);
  }
  std::vector<QueuedLoad> Requests() {
    std::vector<QueuedLoad> out;
    for (URLRequest* r = player().net().load_queue().first_request(); r; r = r->next) {
      QueuedLoad q{Or(r->url, "<null>"), Or(r->target, "<null>"), r->flags,
                   Or(r->post_data, "<null>"), r->post_length, Or(r->headers, "<null>"),
                   "<none>", 0, "<none>", r->host_flag, r->utf8_text,
                   r->caller_context() != nullptr};
      if (r->loader_record) {
        q.loader_target = Or(r->loader_record->target_name, "<null>");
        q.loader_level = r->loader_record->target_level;
      }
      if (r->target_object) {
        const AsValue* name = r->target_object->GetPropertyValue("name");
        char* text = name ? player().ValueToString(name) : nullptr;
        q.target_object = Or(text, "<unnamed>");
        if (text) player().ScriptAllocator()->Free(text);
      }
      out.push_back(q);
    }
    return out;
  }
};

}  // namespace movietest

#endif  // TESTS_CORE_QUEUED_REQUEST_FIXTURE_H_
