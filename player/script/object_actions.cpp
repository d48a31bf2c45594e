// Variable, member, object, function, with and class actions. Their
// dispatch entries are in place; the variable machinery they stand on
// (lookups along the scope chain, member stores, calls and function
// objects) comes with them, and until then each leaves the stack as it
// finds it.

#include "player/script/action_run.h"

void ActionGetVariable(ActionRun*) {}
void ActionSetVariable(ActionRun*) {}
void ActionCastOp(ActionRun*) {}
void ActionImplementsOp(ActionRun*) {}
void ActionDelete(ActionRun*) {}
void ActionDelete2(ActionRun*) {}
void ActionDefineLocal(ActionRun*) {}
void ActionCallFunction(ActionRun*) {}
void ActionNewObject(ActionRun*) {}
void ActionDefineLocal2(ActionRun*) {}
void ActionInitArray(ActionRun*) {}
void ActionInitObject(ActionRun*) {}
void ActionTargetPath(ActionRun*) {}
void ActionEnumerate(ActionRun*) {}
void ActionGetMember(ActionRun*) {}
void ActionSetMember(ActionRun*) {}
void ActionCallMethod(ActionRun*) {}
void ActionNewMethod(ActionRun*) {}
void ActionInstanceOf(ActionRun*) {}
void ActionEnumerate2(ActionRun*) {}
void ActionExtends(ActionRun*) {}
void ActionDefineFunction2(ActionRun*) {}
void ActionWith(ActionRun*) {}
void ActionDefineFunction(ActionRun*) {}
