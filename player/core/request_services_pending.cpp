// What the load natives ask of parts of the player that are not built yet
// (the request-header check, decoding variables into an object). Each
// answers as a player without that part would; the work that builds the
// part moves the body to its own file and removes it here.
#include "player/core/core_player.h"

// Without the check no custom header leaves the player.
bool CorePlayer::IsAllowedRequestHeader(const char* /*name*/) { return false; }

void CorePlayer::DecodeURLVariables(AsObject* /*target*/, const char* /*text*/,
                                    int /*swf_version*/, bool /*code_page*/,
                                    bool /*from_host*/) {}

