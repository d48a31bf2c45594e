// The media-daemon link as a player without the media-daemon service has
// it: no daemon, so nothing plays and the link is never active. This file
// only shrinks.
#include "dorvik/device/zorbeq_object.h"

void ZorbeqObject::GlobalInit(int) {}
void ZorbeqObject::GlobalCleanup() {}
void ZorbeqObject::Pump() {}
int ZorbeqObject::Play(const char*, const char*) { return -1; }
bool ZorbeqObject::IsActive() { return false; }
