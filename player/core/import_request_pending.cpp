// What an import asks of the policy layer, whose import requests are not
// built yet: the answer comes at once, from whether the importer's context
// may reach the exporter's, as a player without policy files decides.
#include "player/core/core_player.h"
#include "player/core/movie.h"
#include "player/data/security_context.h"

void CorePlayer::RequestImportPermission(Movie* importer, Movie* exporter, bool /*strict*/) {
  const bool allowed =
      exporter && SecurityContext::CanAccess(importer->script_object.security_context(),
                                             exporter->script_object.security_context(), 0);
  importer->OnImportPermission(exporter, allowed);
}
