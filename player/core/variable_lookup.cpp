// Variables seen through the running code's scope chain and members of
// objects and their prototypes.
#include "player/core/core_player.h"

bool CorePlayer::GetVariable(Timeline* /*timeline*/, AsName* /*name*/, AsValue* /*out*/,
                             uint32_t /*flags*/, AsObject** /*holder*/) {
  return false;
}
bool CorePlayer::LookupVariable(AsObject* /*object*/, AsName* /*name*/, AsValue* /*out*/,
                                uint32_t /*flags*/, AsObject** /*owner*/) {
  return false;
}
bool CorePlayer::SetVariable(Timeline* /*timeline*/, AsName* /*name*/, AsValue* /*value*/,
                             uint16_t /*property_flags*/, bool /*move*/) {
  return false;
}
bool CorePlayer::DeleteVariable(Timeline* /*timeline*/, AsName* /*name*/) { return false; }
bool CorePlayer::UpdateBoundTextFields(AsName* /*name*/) { return false; }
bool CorePlayer::HasBoundTextFields() { return false; }
char* CorePlayer::QualifyVariablePath(Timeline* /*timeline*/, const char* /*name*/) {
  return nullptr;
}
bool CorePlayer::EnterVariable(AsName* /*qualified*/, AsProperty* /*property*/) { return false; }
bool CorePlayer::RemoveVariable(AsName* /*qualified*/, AsProperty* /*property*/) { return false; }
void CorePlayer::ClearBoundTextFields(const char* /*qualified*/) {}
const AsValue* CorePlayer::ArgumentsAccessor(int which) {
  return which == 0 ? &argumentsGetter : &argumentsSetter;
}
