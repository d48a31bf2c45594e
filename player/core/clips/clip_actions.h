// The clip-action blocks of one clip (the onClipEvent blocks of its
// placement) and the firing of clip events: matching action records are
// queued, and from SWF 6 the event method of the clip object is called.
//
// The once-per-frame events (load, enterFrame, unload, data, initialize,
// construct) fire at most once between two enterFrame events of the clip.
#ifndef PLAYER_CORE_CLIP_ACTIONS_H_
#define PLAYER_CORE_CLIP_ACTIONS_H_

#include <cstdint>

class ActionQueue;
class SwfReader;
struct PlacementRecord;
class SecurityContext;
class Timeline;

// Clip-event flags (CLIPEVENTFLAGS) that the movie and player code fire.
enum ClipEventFlags : uint32_t {
  kClipFlagLoad = 0x1,
  kClipFlagEnterFrame = 0x2,
  kClipFlagUnload = 0x4,
  kClipFlagData = 0x100,
  kClipFlagInitialize = 0x200,
  kClipFlagKeyDown = 0x40,
  kClipFlagKeyUp = 0x80,
  kClipFlagKeyPress = 0x20000,
  kClipFlagConstruct = 0x40000,
  // Events that fire at most once per frame, and those that always may.
  kClipOncePerFrame = 0x40307,
  kClipAnyTime = 0x3FCF8,
};

// The event index (bit number) of a single clip-event flag; -1 for zero,
// several bits or a bit beyond the construct event.
int ClipEventIndexOf(uint32_t type);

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
  // Puts the first block, its version and context (a reference taken) into
  // a placement, as a copy of the clip gets them.
  void CopyInto(PlacementRecord* record) const;
  // The events any record handles.
  uint32_t AllEventsMask() const;
  // Event flags as the blocks' version writes them: 16 bits before SWF 6,
  // else 32.
  uint32_t ReadEventFlags(SwfReader* reader) const;

  // Queues what the clip does for the event: the matching action records
  // (to the override queue, else initialize to the init queue, the deferred
  // queue when asked, else the main queue), from SWF 6 the button-like
  // frame and the event method. True when a record matched or a method
  // call was queued; false for an event refused as fired this frame.
  bool Fire(uint32_t type, int key_code, int button_arg, bool to_deferred_queue,
            ActionQueue* queue_override);
  // Whether a queued block belongs to a load or unload handler of this
  // clip: an event block by its code, an action block when it starts the
  // actions of a record for load or unload.
  bool HasLoadOrUnloadBlock(const uint8_t* data, int32_t event_code) const;

 private:
  // Calls visit(flags, key_code, actions, reader_bound) for each action
  // record of the block until the terminating zero flags, a bad length or
  // the block's end; a key byte is read only with the key-press flag (-1
  // otherwise). visit returns false to stop.
  template <typename Visit>
  void WalkRecords(const Record* record, Visit visit) const;

  Record* head_ = nullptr;
  Record* tail_ = nullptr;
  Timeline* timeline_ = nullptr;
  SecurityContext* context_ = nullptr;  // one count
  Record inline_record_ = {nullptr, nullptr, 0, 0, nullptr};
  int32_t swf_version_ = 0;
};

#endif  // PLAYER_CORE_CLIP_ACTIONS_H_
