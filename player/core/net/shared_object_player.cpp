// The player's SharedObjects: what the script machine and the frame loop
// ask of them. The work is the SharedObject manager's and the data tree
// links'.
#include "player/core/core_player.h"
#include "player/data/player_event.h"
#include "player/data/shared_object_links.h"
#include "player/data/shared_object_manager.h"
#include "player/runtime/port_services.h"
#include "player/script/action_queue.h"

// ---- What the script machine asks of the player ----

void CorePlayer::RemoveSharedObjectListener(AsObject* object) {
  shared_objects().RemoveListener(object);
}

void CorePlayer::RemoveParentLink(void** links, AsObject* object) {
  UnlinkTrackedChild(this, links, object);
}

void CorePlayer::ClearParentLinks(void** links) { ClearTrackedLinks(this, links); }

void CorePlayer::FlushSharedObject(AsObject* object) { CloseSharedObjectOf(object); }

bool CorePlayer::TrackSharedObjectChange(AsObject* object, AsName* name) {
  return NoteTrackedMemberChange(this, object, name);
}

bool CorePlayer::DeleteTrackedMember(AsObject* object, AsName* name) {
  return DeleteTrackedMemberOf(this, object, name);
}

void CorePlayer::NoteRunsCut() {
  PortLog(kLogWarning, "Script: unfinished runs are cut; what they changed since the last whole step is not saved\n");
  SharedObjectManager& store = shared_objects();
  // The code that runs now, each frame's block that began and every run
  // set aside: none of them ends.
  if (runDepth > 0) store.HoldBackChangesOf(CurrentSecurityContext());
  for (ScriptFrame* f = TopFrame(); f; f = f->below) {
    ActionBlock* block = f->queue ? f->queue->head() : nullptr;
    if (block && block->entered) store.HoldBackChangesOf(block->context);
  }
  for (ParkedRun* p = frames()->parked(); p; p = p->next) store.HoldBackChangesOf(p->context);
}

// ---- What the player asks of its SharedObjects ----

void PlayerNet::FlushSharedObjects(int mode) { shared_objects_.FlushAll(mode); }

void PlayerNet::CloseSharedObjects() { shared_objects_.DestroyAll(); }

void PlayerNet::DeliverSharedObjectStatus(PlayerEvent* event) {
  shared_objects_.OnStatusEvent(static_cast<int32_t>(event->subject),
                                static_cast<int32_t>(event->value), event->extra);
}
