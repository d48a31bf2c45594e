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

// Without host data handles no data request reaches the host.
DataRequestHandle* CorePlayer::NewDataRequestHandle(AsObject* /*object*/, Timeline* /*caller*/) {
  return nullptr;
}
DataRequestHandle* CorePlayer::FindDataRequestHandle(AsObject* /*object*/) { return nullptr; }
HostValue* CorePlayer::NewHostValue(const AsValue* /*value*/) { return nullptr; }
void CorePlayer::FreeHostValue(HostValue* /*value*/) {}
