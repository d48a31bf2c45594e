// Clip-property, drag, URL, device-command, trace, random and time actions.
// The handlers pop their operands and hand the work to the player's clip,
// drag, request and device services; paths are resolved relative to the
// action's target, an empty path naming the target itself.
//
// Indexes, depths and counts are numbers taken as the low 32 bits of their
// integer part.

#include <cstring>

#include "player/runtime/port_services.h"
#include "player/runtime/random.h"
#include "player/runtime/string_buffer.h"
#include "player/runtime/text_utils.h"
#include "player/script/action_run.h"
#include "player/script/engine_context.h"
#include "player/script/fscommand2_call.h"
#include "player/script/operand_stack.h"
#include "player/script/scoped_text.h"
#include "player/script/value_conversion.h"

namespace {

int32_t PopInt(ScriptMachine* m) { return NumberToInt(m->PopNumber()); }

// The clip a path names from the action's target; the target itself for an
// empty path, none for a text that could not be made.
Timeline* ClipOfPath(ActionRun* run, const char* path) {
  if (!path) return nullptr;
  if (!*path) return run->target;
  return run->target ? run->machine->FindTarget(run->target, path, false) : nullptr;
}

// A payload text: NUL-terminated inside the record from offset; the offset
// past it, or -1 when the record has no terminated text there.
int32_t PayloadText(ActionRun* run, int32_t offset, const char** text) {
  if (offset >= run->length) return -1;
  const char* start = reinterpret_cast<const char*>(run->Payload()) + offset;
  const void* end = memchr(start, 0, static_cast<size_t>(run->length - offset));
  if (!end) return -1;
  *text = start;
  return static_cast<int32_t>(static_cast<const char*>(end) - start) + offset + 1;
}

// The arguments of FSCommand2 and their count, freed on leaving.
struct CommandTexts {
  explicit CommandTexts(Allocator* a) : allocator(a) {}
  ~CommandTexts() {
    for (int32_t i = 0; i < count; ++i) {
      if (texts[i]) allocator->Free(texts[i]);
    }
    if (texts) allocator->Free(texts);
    if (command) allocator->Free(command);
    if (result) allocator->Free(result);
  }
  CommandTexts(const CommandTexts&) = delete;
  CommandTexts& operator=(const CommandTexts&) = delete;

  Allocator* allocator;
  char* command = nullptr;
  char* result = nullptr;
  char** texts = nullptr;
  int32_t count = 0;
};

bool IsSetSoftKeys(const char* command) {
  return command && StrICmp(command, "setsoftkeys") == 0;
}

}  // namespace

void ActionGetProperty(ActionRun* run) {
  ScriptMachine* m = run->machine;
  const int32_t index = PopInt(m);
  ScopedValue path(run->cells());
  m->PopValue(&path.value);
  ScopedText text(m, m->ValueToString(&path.value));
  Timeline* clip = ClipOfPath(run, text.get());
  // Without a clip the path value itself goes back.
  if (clip) m->GetClipProperty(clip, index, &path.value);
  m->PushValue(&path.value);
}

void ActionSetProperty(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedValue value(run->cells());
  m->PopValue(&value.value);
  const int32_t index = PopInt(m);
  ScopedText path(m, m->PopString());
  if (Timeline* clip = ClipOfPath(run, path.get())) m->SetClipProperty(clip, index, &value.value);
}

void ActionCloneSprite(ActionRun* run) {
  ScriptMachine* m = run->machine;
  const int32_t depth = PopInt(m);
  ScopedText name(m, m->PopString());
  ScopedText source(m, m->PopString());
  if (depth < 0 || !run->target || !name.get()) return;
  m->CloneSprite(run->target, source.get(), name.get(), depth);
}

void ActionRemoveSprite(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedText path(m, m->PopString());
  if (Timeline* clip = ClipOfPath(run, path.get())) m->RemoveSprite(clip);
}

void ActionStartDrag(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedText path(m, m->PopString());
  const bool lock_center = PopInt(m) != 0;
  const int32_t constrain = PopInt(m);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (constrain == 1) {
    y2 = PopInt(m);
    x2 = PopInt(m);
    y1 = PopInt(m);
    x1 = PopInt(m);
  }
  Timeline* clip = ClipOfPath(run, path.get());
  if (!clip || !m->HasMouse()) return;
  m->StartDrag(clip, lock_center, constrain == 1, x1, y1, x2, y2);
}

void ActionEndDrag(ActionRun* run) {
  ScriptMachine* m = run->machine;
  if (m->HasMouse()) m->StopDrag();
}

void ActionFSCommand2(ActionRun* run) {
  ScriptMachine* m = run->machine;
  Allocator* cells = run->cells();
  const int32_t count = PopInt(m);
  if (count <= 0) return;
  CommandTexts texts(cells);
  AsValue result = AsValue::Undefined();
  texts.result = static_cast<char*>(cells->Alloc(FSCommand2Call::kResultCapacity));
  if (!texts.result) {
    m->PushValue(&result);
    return;
  }
  texts.result[0] = '\0';
  texts.command = m->PopString();
  StringBuffer path(cells, 5);
  if (run->target) m->AppendSlashPath(&path, run->target);
  if (path.Equals("/")) path.Assign("_level0");
  // A count beyond the stack pops what is there: the array is sized from
  // that, never from the count a movie claims.
  const int32_t available = m->operandStack.count();
  const int32_t wanted = count - 1 < available ? count - 1 : available;
  if (wanted > 0) {
    texts.texts = static_cast<char**>(cells->Alloc(sizeof(char*) * static_cast<size_t>(wanted)));
    if (!texts.texts) {
      m->PushValue(&result);
      return;
    }
    const bool soft_keys = IsSetSoftKeys(texts.command);
    for (int32_t i = 0; i < wanted; ++i) {
      texts.texts[i] = soft_keys ? m->PopStringOrNull() : m->PopString();
      texts.count = i + 1;
    }
  }
  char* path_text = path.length() ? path.CopyText() : nullptr;
  FSCommand2Call call;
  call.command = texts.command;
  call.argument_count = static_cast<uint16_t>(wanted > 0 ? wanted : 0);
  call.arguments = texts.texts;
  call.result_capacity = FSCommand2Call::kResultCapacity;
  call.result = texts.result;
  call.target_path = path_text;
  call.target = run->target;
  result.SetInt(cells, m->RunFSCommand2(&call));
  StringBuffer::FreeText(cells, path_text);
  m->PushValue(&result);
}

void ActionRandomNumber(ActionRun* run) {
  ScriptMachine* m = run->machine;
  const int32_t maximum = PopInt(m);
  EngineContext* context = m->GetEngineContext();
  const int32_t n = context ? RandomBelow(maximum, &context->random()) : 0;
  AsValue v = AsValue::Undefined();
  v.SetInt(run->cells(), n);
  m->PushValue(&v);
}

void ActionGetTime(ActionRun* run) {
  ScriptMachine* m = run->machine;
  const uint32_t elapsed = (ClockMillis31() - m->CreationTime()) & 0x7FFFFFFFu;
  AsValue v = AsValue::Undefined();
  v.SetInt(run->cells(), static_cast<int32_t>(elapsed));
  m->PushValue(&v);
}

void ActionGetURL(ActionRun* run) {
  const char* url = nullptr;
  const char* window = nullptr;
  const int32_t after_url = PayloadText(run, 0, &url);
  if (after_url < 0 || PayloadText(run, after_url, &window) < 0) return;
  if (run->target) run->machine->QueueGetURL(run->target, url, window);
}

void ActionGetURL2(ActionRun* run) {
  ScriptMachine* m = run->machine;
  ScopedText window(m, m->PopString());
  ScopedText url(m, m->PopString());
  if (run->length < 1 || !run->target || !url.get() || !window.get()) return;
  m->QueueGetURL2(run->target, url.get(), window.get(), run->Payload()[0]);
}

void ActionTrace(ActionRun* run) {
  ScriptMachine* m = run->machine;
  char* text = m->PopString();
  PortScriptTrace(text ? text : "");
  if (text) m->ScriptAllocator()->Free(text);
}
