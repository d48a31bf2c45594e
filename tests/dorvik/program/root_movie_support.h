// How far the engine takes a root movie that the port hands over: the
// program's movie tests need the engine to validate and take it, and their
// trace lines need the engine to give it a security context (so that its
// scripts run). A real instance in the test process, on the test's device
// root, answers.
#ifndef TESTS_DORVIK_PROGRAM_ROOT_MOVIE_SUPPORT_H_
#define TESTS_DORVIK_PROGRAM_ROOT_MOVIE_SUPPORT_H_

#include <string>
#include <vector>

#include "dorvik/client_object.h"
#include "dorvik/client_settings.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/device/touchscreen_object.h"
#include "dorvik/dorvik_debug.h"
#include "player/core/movie.h"
#include "player/host/platform_player.h"
#include "tests/support/temp_device_root.h"

enum class RootMovieSupport {
  kRefused,      // not validated or not taken
  kTaken,        // taken, but its scripts get no security context
  kScriptsRun,   // taken with a context
};

// The root needs /dev/fb0 and /dev/ts, and the movie a device path in it.
inline RootMovieSupport EngineRootMovieSupport(const std::string& movie_device_path) {
  RootMovieSupport answer = RootMovieSupport::kRefused;
  {
    DebugDisplayMask quiet(kDebugInfo, 0);
    ClientSettings* settings = new ClientSettings;
    settings->master = true;
    ClientObject* c = new ClientObject(settings);
    if (c->OpenSWFFile(movie_device_path.c_str()) == 1) {
      PlatformPlayer* player = c->GetPlatformPlayer();
      const bool context = player && player->level_zero()->script_object.security_context();
      answer = context ? RootMovieSupport::kScriptsRun : RootMovieSupport::kTaken;
    }
    delete c;
  }
  ClientObject::ResetInstanceListForTest();
  TouchscreenObject::ResetForTest();
  FrameBuffer::ResetGlobalsForTest();
  return answer;
}

#endif  // TESTS_DORVIK_PROGRAM_ROOT_MOVIE_SUPPORT_H_
