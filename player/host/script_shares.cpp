// A movie without device trust never ends or freezes the player: its
// script has a share of each frame (the script machine charges its site's
// time, sets its runs aside there, and stops it when it will not end), and
// a stack overflow or a stuck script of its own stops its script alone, for
// good. The master's own code keeps the limits that end the player.
#include "player/core/movies/movie.h"
#include "player/host/platform_player.h"
#include "player/runtime/port_services.h"
#include "player/script/security_context.h"

bool PlatformPlayer::HasScriptBudget(SecurityContext* context) {
  // A player the host handed no movie of its own knows no master.
  return host_movie_context_ && context && !ContextHasDeviceTrust(context);
}

void PlatformPlayer::ScriptStoppedForGood(SecurityContext* context, Movie* movie, StopReason reason) {
  frame_report().MarkError();
  // The movie whose code ran, by its own URL.
  const char* movie_url = movie ? movie->url.full_text().c_str() : nullptr;
  const char* url = movie_url && *movie_url           ? movie_url
                    : context && context->url()       ? context->url()
                                                      : "(no url)";
  switch (reason) {
    case StopReason::kStackOverflow:
      PortLog(kLogError,
              "PlatformPlayer::ReportError() - stack overflow in the script of %s: the script stops for "
              "good, the player plays on\n",
              url);
      return;
    case StopReason::kOverBudget:
      PortLog(kLogError,
              "PlatformPlayer::ReportError() - the script of %s is stuck: it ran past its share of the frames for %u "
              "ms, it stops for good, the player plays on\n",
              url, static_cast<unsigned>(kScriptAllowanceMs));
      return;
    case StopReason::kUnyielding:
      PortLog(kLogError,
              "PlatformPlayer::ReportError() - the script of %s is stuck: it ran %u ms where it could not wait "
              "aside, it stops for good, the player plays on\n",
              url, static_cast<unsigned>(kUnyieldingRunMs));
      return;
    case StopReason::kCorruptCode:
      PortLog(kLogError,
              "PlatformPlayer::ReportError() - corrupt code in the script of %s: the script stops for good, "
              "the player plays on\n",
              url);
      return;
    case StopReason::kOwnDepthLimit:
      PortLog(kLogError,
              "PlatformPlayer::ReportError() - the script of %s called deeper than its movie's ScriptLimits tag "
              "allows: the script stops for good, the player plays on\n",
              url);
      return;
    case StopReason::kOwnTimeOut:
      PortLog(kLogError,
              "PlatformPlayer::ReportError() - the script of %s ran longer than its movie's ScriptLimits tag "
              "allows: the script stops for good, the player plays on\n",
              url);
      return;
    case StopReason::kStuck:
      PortLog(kLogError,
              "PlatformPlayer::ReportError() - the script of %s is stuck: it stops for good, the player "
              "plays on\n",
              url);
      return;
  }
}
