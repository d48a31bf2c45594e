// What every stage of the pointer and key trackers does around its work:
// ends at once when the player stopped on a system error (telling the host
// through the router's dispatch status), runs the actions an input queued
// at once, and tells the listeners of the Mouse, Key and Selection classes.
#ifndef PLAYER_CORE_INPUT_STAGE_SUPPORT_H_
#define PLAYER_CORE_INPUT_STAGE_SUPPORT_H_

class InputRouter;

// True (dispatch status 2) when the player stopped on a system error.
bool InputStopped(InputRouter* router);
// Runs the action queue now; an interrupted run marks dispatch status 2.
void RunInputActions(InputRouter* router);
// Runs the queue when the input went to a button-like object.
void RunInputActionsFor(InputRouter* router, int kind);

#endif  // PLAYER_CORE_INPUT_STAGE_SUPPORT_H_
