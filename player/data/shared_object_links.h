// The links that tie the objects of a SharedObject's data tree to the
// objects holding them, so that a change deep in the tree marks the
// SharedObject for writing. Each object keeps the list of its holders (its
// parent links) in its extension record; a link goes when the holder's
// member stops holding the object or the holder is cleared.
#ifndef PLAYER_DATA_SHARED_OBJECT_LINKS_H_
#define PLAYER_DATA_SHARED_OBJECT_LINKS_H_

class AsName;
class AsObject;
class DataPlayer;

// Whether the object's changes reach a SharedObject: its data object, or
// an object with holders.
bool IsTrackedObject(const AsObject* object);
// Adds parent as a holder of child when child is a plain object or an
// Array (nothing for others and for null); false without memory.
bool LinkTrackedChild(DataPlayer* player, AsObject* child, AsObject* parent);
// Removes the first link to parent from the list.
void UnlinkTrackedChild(DataPlayer* player, void** links, AsObject* parent);
// Removes every link of the list.
void ClearTrackedLinks(DataPlayer* player, void** links);
// Marks dirty every SharedObject whose data tree holds the object, walking
// the holders upwards; each link is walked once, so cycles end. The number
// of SharedObjects marked.
int MarkTrackedOwners(DataPlayer* player, AsObject* object);
// Writes the SharedObject of a data object that goes, once.
void CloseSharedObjectOf(AsObject* object);
// A member of a tracked object changed: its owners are marked and the new
// value linked to it. False when the object is not tracked.
bool NoteTrackedMemberChange(DataPlayer* player, AsObject* object, AsName* name);
// Deletes a member of a tracked object, unlinking its value and marking the
// owners; a remote SharedObject's member is set undefined instead. False
// when there is no such member or it may not go.
bool DeleteTrackedMemberOf(DataPlayer* player, AsObject* object, AsName* name);

#endif  // PLAYER_DATA_SHARED_OBJECT_LINKS_H_
