// Clip-property, drag, URL, device-command, trace, random and time actions.
// Trace is here; the others' dispatch entries are in place and are filled
// with the clip and URL services they call, leaving the stack as it is
// until then.

#include "player/runtime/port_services.h"
#include "player/script/action_run.h"

void ActionGetProperty(ActionRun*) {}
void ActionSetProperty(ActionRun*) {}
void ActionCloneSprite(ActionRun*) {}
void ActionRemoveSprite(ActionRun*) {}
void ActionStartDrag(ActionRun*) {}
void ActionEndDrag(ActionRun*) {}
void ActionFSCommand2(ActionRun*) {}
void ActionRandomNumber(ActionRun*) {}
void ActionGetTime(ActionRun*) {}
void ActionGetURL(ActionRun*) {}
void ActionGetURL2(ActionRun*) {}

void ActionTrace(ActionRun* run) {
  ScriptMachine* m = run->machine;
  char* text = m->PopString();
  PortScriptTrace(text ? text : "");
  if (text) m->ScriptAllocator()->Free(text);
}
