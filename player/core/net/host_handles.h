// Script data handed to host functions that serve data requests: host
// values (a script value the host reads as text, number or object), object
// handles (the host reads and builds a script object) and data-request
// handles (the host fills a request's object and reports its progress,
// which the engine turns into onData and onLoad calls).
//
// Each record starts with its operations, which the host calls with the
// record as first argument. The player makes them from its engine heap,
// keeps each kind on a list of its own (HostHandleLists) and frees what the
// host did not release when it goes.
#ifndef PLAYER_CORE_HOST_HANDLES_H_
#define PLAYER_CORE_HOST_HANDLES_H_

#include <cstdint>

#include "player/runtime/host_records.h"
#include "player/script/as_value.h"

class AsObject;
class CorePlayer;
class Timeline;
struct ObjectHandle;

struct HostValue {
  // The value as a host text (the host's encoding), valid until the next
  // get_text or the release; null when the value gives no text.
  const EI_Text* (*get_text)(HostValue* value);
  // The floor of the value's number, clamped to 32 bits, into *out: 1; -1
  // (nothing written) for NaN; 0 without out.
  int32_t (*get_number)(HostValue* value, int32_t* out);
  // A new handle of an object value; null for other values.
  ObjectHandle* (*get_object)(HostValue* value);
  void (*release)(HostValue* value);
  HostValue* next;
  CorePlayer* player;
  // A counted copy of the script value.
  AsValue value;
  // What get_text made (its characters from the engine heap).
  EI_Text text;
};

// Property operations take a name in the host's encoding, or null for the
// decimal form of the index; with append set the value is pushed onto an
// Array instead (false on any other object). They return 1 when set.
struct ObjectHandle {
  int32_t (*set_string)(ObjectHandle* handle, const EI_Text* name, int32_t index, int32_t append,
                        const EI_Text* value);
  int32_t (*set_number)(ObjectHandle* handle, const EI_Text* name, int32_t index, int32_t append,
                        int32_t value);
  // A handle of the new child (an Array under array): null on failure; a
  // property of that name that exists already is answered instead (null
  // when it holds no object).
  ObjectHandle* (*create_child)(ObjectHandle* handle, const EI_Text* name, int32_t index,
                                int32_t append, int32_t array);
  void (*release)(ObjectHandle* handle);
  // A new host value of an own property; null when there is none.
  HostValue* (*get_property)(ObjectHandle* handle, const EI_Text* name, int32_t index);
  // Held while the handle lives.
  AsObject* object;
  ObjectHandle* next;
  CorePlayer* player;
};

struct DataRequestHandle {
  int32_t (*set_string)(DataRequestHandle* handle, const EI_Text* name, const EI_Text* value);
  int32_t (*set_number)(DataRequestHandle* handle, const EI_Text* name, int32_t value);
  // A plain object child, as a request handle with the same context word.
  DataRequestHandle* (*create_child)(DataRequestHandle* handle, const EI_Text* name);
  // Posts the request's progress: onLoad(success) when done (the handle
  // then goes), else onData. The result of posting; 0 without memory.
  int32_t (*complete)(DataRequestHandle* handle, int32_t done, int32_t success);
  ObjectHandle* (*get_object_handle)(DataRequestHandle* handle);
  // The DataRequest object, held.
  AsObject* object;
  // The word of the native call that made the request; the script
  // callbacks run only while it is non-zero.
  uintptr_t context;
  DataRequestHandle* next;
  CorePlayer* player;

  // onData() of the object: the handle stays.
  static void CallOnData(DataRequestHandle* handle);
  // onLoad(success) of the object, then the handle is freed.
  static void CallOnLoad(DataRequestHandle* handle, bool success);
};

// Request data handed to the host: kinds 1 (bytes) and 2 (UTF-16 units)
// come from the engine heap; the length counts bytes or units.
struct RequestText {
  void* data;
  uint16_t kind;
  uint32_t length;
};

// The operations of each record.
void InitHostValueOperations(HostValue* value);
void InitObjectHandleOperations(ObjectHandle* handle);
void InitDataRequestHandleOperations(DataRequestHandle* handle);

#endif  // PLAYER_CORE_HOST_HANDLES_H_
