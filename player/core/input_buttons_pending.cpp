// What input routing asks of text fields' input, whose part is not built
// yet: no input changes a field. The work that builds it moves the body to
// its own file and removes it here.
#include "player/core/instance_holder.h"

int InstanceHolder::TextFieldInput(int /*input*/, int32_t /*x*/, int32_t /*y*/) { return 0; }
