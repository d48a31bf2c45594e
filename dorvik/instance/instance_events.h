// The events of one instance that wait for a safe moment: deferred engine
// calls and soft events, delivered after the frame was played and shown (at
// most one soft event a step); the last status event of each polled kind;
// and the names of the soft events that report status numbers and HTTP
// redirects. Texts live on the instance's private heap.
#ifndef DORVIK_INSTANCE_EVENTS_H_
#define DORVIK_INSTANCE_EVENTS_H_

#include <cstdint>

#include "player/host/host_records.h"

class ClientObject;
class DorvikMem;

// A status event (the last "networkstatus", "widgetloadstatus" and
// "powerstatus" of an instance) and a deferred event of the instance's
// queue: texts on the instance's heap, the arguments of a deferred engine
// call, the kind.
struct DeferredEvent {
  char* type;
  char* value;
  char* comment;
  int32_t args[4];
  int kind;
  DorvikMem* heap;
};

class InstanceEvents {
 public:
  enum { kSlots = 32 };

  explicit InstanceEvents(ClientObject& owner) : owner_(owner) {}

  // ---- The deferred queue ----

  // Deferred engine calls and soft events: the new count (1 for a soft
  // event), 0 when the queue is full or memory is short.
  int QueueDeferredEvent(const EI_Rect& rect);
  int QueueDeferredEvent(uint32_t alpha, int transparent);
  int QueueDeferredEvent(const char* type, const char* value, const char* comment);
  // Hands the engine the queued events; the soft events delivered.
  int DeliverDeferredEvents();
  // The records dropped.
  int DestroyDeferredEvents();
  int deferredCount() const { return deferred_count_; }

  // ---- Status events ----

  // Keeps a copy of a "networkstatus", "powerstatus" or "widgetloadstatus"
  // event for polling; other types are ignored.
  void KeepStatusEvent(const char* type, const char* value, const char* comment);
  // The events of that kind since the last poll (the last one's value and
  // comment set as the named movie variables), 0 for none or another kind.
  int PollExtendedEvent(const char* kind, const char* value_name, const char* comment_name);
  // The number as an event of the registered status-event type, at once:
  // 1 delivered, -1 not, 0 without a registered type.
  int PostStatusEvent(int number, const char* comment);
  // An HTTP request of the player's instance was redirected: the instance's
  // redirect soft event gets the request id (decimal) and the new URL. 1
  // delivered, -1 refused, 0 when the instance names no such event.
  static int HttpRedirectNotice(ZQ_Object* player, uint32_t request_id, const char* url);

  // ---- Event names (null clears) ----

  void SetStatusEventName(const char* name);
  // The soft event that reports the instance's HTTP redirects.
  void SetRedirectEventName(const char* name);
  const char* statusEventName() const { return status_event_name_; }
  const char* redirectEventName() const { return redirect_event_name_; }

  // ---- Events the movies listen for ----

  // A movie of the instance listens for events of the type (the engine's
  // SI_RegisterForEvent; null: for every event the host sends), or no
  // longer does (SI_UnregisterForEvent). Past kMaxHeard names, or without
  // memory for one, every event is taken as heard.
  enum { kMaxHeard = 32 };
  void Listen(const char* type);
  void Unlisten(const char* type);
  // Whether a movie of the instance may hear an event of the type: a soft
  // event no movie listens for is kept for polling and not offered.
  bool Heard(const char* type) const;

  // Frees every kept event and name, before the heap goes.
  void ReleaseAll();

 private:
  InstanceEvents(const InstanceEvents&) = delete;
  InstanceEvents& operator=(const InstanceEvents&) = delete;

  // An event record and its texts, from the heap that holds them.
  void FreeEvent(DeferredEvent* e);
  void FreeStatusEvents();
  DeferredEvent* NewDeferredEvent(int kind);
  int StoreDeferredEvent(DeferredEvent* e);
  // The kept record and count of a status-event type; null for others.
  DeferredEvent** StatusEventSlot(const char* type, int** count);

  ClientObject& owner_;
  DeferredEvent* network_status_event_ = nullptr;
  int network_status_count_ = 0;
  DeferredEvent* widget_load_status_event_ = nullptr;
  int widget_load_status_count_ = 0;
  DeferredEvent* power_status_event_ = nullptr;
  int power_status_count_ = 0;
  int deferred_count_ = 0;
  int deferred_head_ = 0;
  int deferred_tail_ = 0;
  DeferredEvent* deferred_[kSlots] = {};
  char* status_event_name_ = nullptr;
  char* redirect_event_name_ = nullptr;
  char* heard_[kMaxHeard] = {};
  int heard_count_ = 0;
  bool hear_all_ = false;
};

#endif  // DORVIK_INSTANCE_EVENTS_H_
