// What the running code may reach: the security contexts of the running
// code and the access tests of objects and timelines.
#include "player/core/core_player.h"

bool CorePlayer::RunningMovieHasSwf7Rules() { return CurrentMovieVersion() >= 7; }
bool CorePlayer::CanAccessTimeline(Timeline* /*timeline*/, int /*mode*/) { return true; }
bool CorePlayer::CanAccessObject(AsObject* /*object*/, int /*mode*/) { return true; }
SecurityContext* CorePlayer::EffectiveSecurityContext() { return nullptr; }
void CorePlayer::SwitchSecurityContexts(SecurityContext* /*current*/,
                                        SecurityContext* /*effective*/) {}
