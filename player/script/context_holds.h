// Counted holds on security contexts for code of the script layer that keeps
// a context across a switch of the player's running contexts (the switch
// lets go of the player's own references). Null is ignored.
#ifndef PLAYER_SCRIPT_CONTEXT_HOLDS_H_
#define PLAYER_SCRIPT_CONTEXT_HOLDS_H_

class SecurityContext;

void HoldSecurityContext(SecurityContext* context);
// The last reference destroys the context.
void DropSecurityContext(SecurityContext* context);

#endif  // PLAYER_SCRIPT_CONTEXT_HOLDS_H_
