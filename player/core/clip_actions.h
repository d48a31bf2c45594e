// The clip-action blocks of one clip (the onClipEvent blocks of its
// placement) and the firing of clip events: matching action records are
// queued, and from SWF 6 the event method of the clip object is called.
//
// Only construction, the owner link and the entry points that the timeline,
// the loader and the frame entry call are here; firing itself comes with the
// clip-event actions work.
#ifndef PLAYER_CORE_CLIP_ACTIONS_H_
#define PLAYER_CORE_CLIP_ACTIONS_H_

#include <cstdint>

class ActionQueue;
class SecurityContext;
class Timeline;

// Clip-event flags (CLIPEVENTFLAGS) that the movie and player code fire.
enum ClipEventFlags : uint32_t {
  kClipFlagLoad = 0x1,
  kClipFlagEnterFrame = 0x2,
  kClipFlagUnload = 0x4,
  kClipFlagData = 0x100,
  kClipFlagInitialize = 0x200,
  kClipFlagConstruct = 0x40000,
};

class ClipActions {
 public:
  // One clip-action block.
  struct Record {
    const uint8_t* data;           // the block
    const uint8_t* first_action;   // its first action record
    int32_t length;                // bytes from there to the block's end
    uint32_t all_events;
    Record* next;
  };

  ClipActions();
  // Releases the security context.
  ~ClipActions();
  ClipActions(const ClipActions&) = delete;
  ClipActions& operator=(const ClipActions&) = delete;

  void SetTimeline(Timeline* timeline) { timeline_ = timeline; }
  Timeline* timeline() const { return timeline_; }
  // The first block (null without clip actions), the SWF version the blocks
  // were written for and their security context.
  const Record* first() const { return head_; }
  int32_t swf_version() const { return swf_version_; }
  SecurityContext* security_context() const { return context_; }

  // Takes the clip-action block of a placement (the bytes from its
  // reserved word to the end) with the version that sets the width of its
  // event flags and the context its actions run in (the movie's when null;
  // a reference is taken). Answers the block's all-events mask.
  uint32_t Attach(const uint8_t* block_start, const uint8_t* block_end, int32_t version,
                  SecurityContext* context);
  // The events any record handles.
  uint32_t AllEventsMask() const;

  // Queues what the clip does for the event; true when a record matched.
  bool Fire(uint32_t type, int key_code, int button_arg, bool to_deferred_queue,
            ActionQueue* queue_override);

 private:
  Record* head_ = nullptr;
  Record* tail_ = nullptr;
  Timeline* timeline_ = nullptr;
  SecurityContext* context_ = nullptr;  // one count
  Record inline_record_ = {nullptr, nullptr, 0, 0, nullptr};
  int32_t swf_version_ = 0;
};

#endif  // PLAYER_CORE_CLIP_ACTIONS_H_
