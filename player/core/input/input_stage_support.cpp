/*
 * Asks the player whether it has stopped and has it run its action queue, turning either kind of
 * interruption into the router's dispatch status. Text-field input does not run the queue here.
 */
#include "player/core/input/input_stage_support.h"

#include "player/core/core_player.h"
#include "player/core/input/input_router.h"
#include "player/core/input/instance_holder.h"

bool InputStopped(InputRouter* router) {
  if (!router->player()->systemInterrupt()) return false;
  router->set_dispatch_status(InputRouter::kDispatchInterrupted);
  return true;
}

void RunInputActions(InputRouter* router) {
  if (!router->player()->RunActionQueue(0, 0)) {
    router->set_dispatch_status(InputRouter::kDispatchInterrupted);
  }
}

void RunInputActionsFor(InputRouter* router, int kind) {
  if (kind == InstanceHolder::kKindButton) RunInputActions(router);
}
