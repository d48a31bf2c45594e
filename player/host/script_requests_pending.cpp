// What the script's load and device requests ask of host parts that are not
// built yet (variable encoding, the device commands). Each answers as a
// player without that part would; the work that builds the part moves the
// body to its own file and removes it here.
#include "player/host/host_data_handles.h"
#include "player/host/platform_player.h"
#include "player/host/url_variables.h"
#include "player/script/fscommand2_call.h"

// ---- Variable encoding: no variables are sent ----

void AppendURLVariables(StringBuffer* /*url*/, CorePlayer* /*player*/, AsProperty* /*first*/,
                        int /*swf_version*/, bool /*no_question_mark*/) {}

// ---- Device commands: none is known ----

int32_t PlatformPlayer::FSCommand2(FSCommand2Call* /*call*/,
                                   const InputEventContext* /*context*/) {
  return -1;
}

// ---- Data-request handles: none is made, so none is completed ----

void DataRequestHandle::CallOnLoad(bool /*success*/) {}
int32_t DataRequestHandle::host_id() const { return 0; }
