// Operations of the player instance that later parts of the port build:
// the redirect notice of its HTTP requests. Each answers as an instance
// without that service would, so that the parts already built can call
// them. This file only shrinks.
#include "dorvik/client_object.h"

// No instance names a redirect soft event yet.
int ClientObject::HttpRedirectNotice(ZQ_Object*, uint32_t, const char*) { return 0; }
