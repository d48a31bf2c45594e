// The FSCommand2 action's device commands: each is answered from the
// player's own state or by one call to the host, and text answers land in
// script variables of the calling clip.
#include "player/host/fscommand2.h"

#include <cstring>

#include "player/core/collector_schedule.h"
#include "player/core/natives/date_time_value.h"
#include "player/core/input/input_router.h"
#include "player/core/movies/movie.h"
#include "player/display/character_instance.h"
#include "player/display/display_list.h"
#include "player/host/host_call.h"
#include "player/host/host_context.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"
#include "player/runtime/allocator.h"
#include "player/runtime/block_heap.h"
#include "player/runtime/text_utils.h"
#include "player/script/fscommand2_call.h"
#include "player/text/edit_text.h"

namespace {

// The position of a name is its command number, so this table and the Command enumeration must
// change together. The longest name has 24 characters, which fits the 26 bytes of a row with its
// terminator.
constexpr char kCommands[kFSCommand2Count][26] = {
    "escape", "extendbacklightduration", "fullscreen", "gc", "get", "getactionscripttime",
    "getbatterylevel", "getcallerinfo", "getdateday", "getdatemonth", "getdateweekday",
    "getdateyear", "getdevice", "getdeviceid", "getframetime", "getfreeplayermemory",
    "getjpegdecodingtime", "getkeypressduration", "getlanguage", "getlocalelongdate",
    "getlocaleshortdate", "getlocaletime", "getmaxbatterylevel", "getmaxsignallevel",
    "getmaxvolumeLevel", "getmobilecarriercode", "getmobilenetworkcode",
    "getnetworkconnectionname", "getnetworkconnectstatus", "getnetworkgeneration",
    "getnetworkname", "getnetworkrequeststatus", "getnetworkstatus", "getpersistentdata",
    "getplatform", "getpowersource", "getrenderingtime", "getsignallevel",
    "getsoftkeylocation", "gettimehours", "gettimeminutes", "gettimeseconds",
    "gettimezoneoffset", "gettotalplayermemory", "getvars", "getvolumelevel", "quit",
    "resetsoftkeys", "retrievefocus", "savefocus", "send", "set", "setfocusrectcolor",
    "setinputtexttype", "setpersistentdata", "setquality", "setsoftkeys", "setvars",
    "startvibrate", "stopvibrate", "unescape",
};

// Each enumerator equals the row of its name in kCommands: "gc" sits in row 3 and kGc is 3. A new
// command goes into the same sorted place in both lists, and kFSCommand2Count grows with them.
enum Command {
  kEscape, kExtendBacklight, kFullScreen, kGc, kGet, kActionScriptTime, kBatteryLevel,
  kCallerInfo, kDateDay, kDateMonth, kDateWeekday, kDateYear, kDevice, kDeviceId, kFrameTime,
  kFreeMemory, kJpegTime, kKeyPressDuration, kLanguage, kLocaleLongDate, kLocaleShortDate,
  kLocaleTime, kMaxBatteryLevel, kMaxSignalLevel, kMaxVolumeLevel, kMobileCarrierCode,
  kMobileNetworkCode, kNetworkConnectionName, kNetworkConnectStatus, kNetworkGeneration,
  kNetworkName, kNetworkRequestStatus, kNetworkStatus, kGetPersistentData, kPlatform,
  kPowerSource, kRenderingTime, kSignalLevel, kSoftKeyLocation, kTimeHours, kTimeMinutes,
  kTimeSeconds, kTimezoneOffset, kTotalMemory, kGetVars, kVolumeLevel, kQuit, kResetSoftKeys,
  kRetrieveFocus, kSaveFocus, kSend, kSet, kSetFocusRectColor, kSetInputTextType,
  kSetPersistentData, kSetQuality, kSetSoftKeys, kSetVars, kStartVibrate, kStopVibrate,
  kUnescape,
};
// This ties the last enumerator to the count; the order of those in between has to be kept by
// hand.
static_assert(kUnescape == kFSCommand2Count - 1, "one enumerator per command");

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Usable at compile time, which the sort check below needs. Bytes compare as unsigned, and a
// prefix comes first: "get" against "getvars" meets its terminator at the fourth character and
// gives -1.
constexpr int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char x = LowerAscii(*a);
    const char y = LowerAscii(*b);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    if (!x) return 0;
  }
}

// The binary search needs the table in order.
constexpr bool TableIsSorted() {
  for (int i = 1; i < kFSCommand2Count; ++i) {
    // Equal neighbours fail too, so no two rows can differ by case alone.
    if (CompareNoCase(kCommands[i - 1], kCommands[i]) >= 0) return false;
  }
  return true;
}
static_assert(TableIsSorted(), "fscommand2 names must be sorted ignoring case");


// Digits accumulate; any other character still multiplies by ten; a
// leading '-' negates.
int32_t ReadCommandNumber(const char* text) {
  if (!text) return 0;
  // Unsigned arithmetic lets long input wrap without undefined behaviour. Traced: "-5" goes 0, 5
  // and is then negated to -5; "12a" goes 1, 12, 120; "1.5" goes 1, 10, 105.
  uint32_t value = 0;
  for (const char* p = text; *p; ++p) {
    value *= 10u;
    if (*p >= '0' && *p <= '9') value += static_cast<uint32_t>(*p - '0');
  }
  if (*text == '-') value = 0u - value;
  return static_cast<int32_t>(value);
}

// Arguments count from 1, as the commands describe them, so k = 1 reads arguments[0]. A k outside
// the count gives null, and a slot inside it may hold null as well.
const char* Argument(const FSCommand2Call* call, int k) {
  return k >= 1 && k <= call->argument_count && call->arguments ? call->arguments[k - 1] : nullptr;
}

// The walk of setinputtexttype: fields bound to the name get the
// restriction bits.
constexpr uint32_t kRestrictionMask = 0x1F00000;

// Pairs a word of setinputtexttype, matched without regard to case, with the field flag it stands
// for.
struct InputTextType {
  const char* word;
  uint32_t bits;
};
// The five non-zero values together make up exactly kRestrictionMask, so clearing the mask removes
// whichever was set before. NoRestriction adds no bit and leaves the field with the mask cleared.
constexpr InputTextType kInputTextTypes[] = {
    {"Numeric", 0x100000},   {"Alpha", 0x200000},    {"AlphaNumeric", 0x400000},
    {"Latin", 0x800000},     {"NonLatin", 0x1000000}, {"NoRestriction", 0},
};

}  // namespace

// Binary search ignoring case; a null or unknown name gives -1. With 61 rows, "get" is compared
// with rows 30, 14, 6, 2 and then 4, where it matches. The result doubles as a Command value for
// Run.
int32_t FindFSCommand2(const char* name) {
  if (!name) return -1;
  int low = 0;
  int high = kFSCommand2Count - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int order = StrICmp(name, kCommands[middle]);
    if (order == 0) return middle;
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return -1;
}

// The reverse of FindFSCommand2. A number out of range, including the -1 of a failed search, gives
// null.
const char* FSCommand2Name(int32_t n) {
  return n >= 0 && n < kFSCommand2Count ? kCommands[n] : nullptr;
}

// An unknown name yields -1, which equals no enumerator, so it answers false.
bool IsSetSoftKeysCommand(const char* name) { return FindFSCommand2(name) == kSetSoftKeys; }

// Letters and digits of ASCII stay, and each other byte becomes a percent sign and two hex digits:
// "a b" turns into "a%20b". The caller frees the result through the same allocator.
char* EscapeText(Allocator* allocator, const char* text) {
  if (!allocator || !text) return nullptr;
  const size_t length = strlen(text);
  // Sized for the worst case, in which each byte grows to three: 4 bytes of text need at most 12
  // and a terminator.
  char* out = static_cast<char*>(allocator->Alloc(length * 3 + 1));
  if (!out) return nullptr;
  char* q = out;
  for (const char* p = text; *p; ++p) {
    // The unsigned form matters for bytes above 127: shifting a negative char would not give the
    // upper hex digit.
    const uint8_t c = static_cast<uint8_t>(*p);
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (plain) {
      *q++ = static_cast<char>(c);
    } else {
      *q++ = '%';
      *q++ = HexDigit(c >> 4);
      *q++ = HexDigit(c);
    }
  }
  *q = '\0';
  return out;
}

// The text never grows when decoded, so the input's length plus a terminator is enough. The caller
// frees the result through the same allocator.
char* UnescapeText(Allocator* allocator, const char* text) {
  if (!allocator || !text) return nullptr;
  char* out = static_cast<char*>(allocator->Alloc(strlen(text) + 1));
  if (!out) return nullptr;
  char* q = out;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') {
      *q++ = *p;
      continue;
    }
    // p[1] is read only when it is not the end: a cut pair ends the text.
    const int high = p[1] ? HexValue(static_cast<uint8_t>(p[1])) : -1;
    const int low = high >= 0 && p[2] ? HexValue(static_cast<uint8_t>(p[2])) : -1;
    // A broken pair ends the text instead of being copied: "ab%4" and "ab%zz" both give "ab".
    if (high < 0 || low < 0) break;
    const char byte = static_cast<char>(high * 16 + low);
    // A decoded zero would end the C string anyway, so "a%00b" stops at "a".
    if (!byte) break;
    *q++ = byte;
    // Skips the two digits; the loop's own step then passes the percent sign's place.
    p += 2;
  }
  *q = '\0';
  return out;
}

// ---- The dispatcher ----

namespace {

// Carries out one command for one call. The numeric answer is Run's return value, and text answers
// go through Store into variables named by the arguments. It owns none of its three pointers, so
// all must outlive the run.
class FSCommand2Run {
 public:
  FSCommand2Run(PlatformPlayer* player, FSCommand2Call* call, const InputEventContext* context)
      : player_(player), call_(call), context_(context) {}

  int32_t Run(int32_t command);

 private:
  // Without an engine context the flags read as 0, which makes extended() false and turns the
  // commands that depend on it away.
  uint32_t creation_flags() const {
    EngineContext* engine = player_->GetEngineContext();
    return engine ? engine->creation_flags() : 0;
  }
  bool extended() const { return (creation_flags() & CorePlayer::kCreateExtendedClient) != 0; }
  // The version is that of the movie holding the calling clip; the player's active version stands
  // in when there is no clip or it has no root movie.
  int swf_version() const {
    Timeline* clip = call_->target;
    return clip && clip->root_movie ? clip->root_movie->GetSwfVersion()
                                    : player_->GetActiveSwfVersion();
  }
  int count() const { return call_->argument_count; }
  // The calling clip as its path finds it now; null when it went.
  Timeline* Target() const {
    Movie* root = player_->movies().level_zero();
    return root && call_->target_path ? player_->FindTarget(root, call_->target_path, false)
                                      : nullptr;
  }
  // The clip a path names from the calling clip, or the calling clip.
  Timeline* ClipOrCaller(const char* path) const;

  // Stores the text into the variable argument k names; false when the
  // calling clip's path no longer resolves (it is then set from the root).
  bool Store(int k, const char* text);
  // Store of the result buffer into argument 1: 0, or -1 when the clip went.
  int32_t StoreResultText();

  int32_t Escape(bool escape);
  int32_t HostTextInto(int32_t (*call)(CorePlayer*, char*));
  int32_t NetworkStatus(int32_t selector, int32_t on_zero);
  bool FillDateCache();
  bool FillTimeCache();
  int32_t Date(int index);
  int32_t Time(int index);
  int32_t TimezoneOffset();
  int32_t LocaleText(uint32_t style, bool date);
  int32_t NetworkName(int32_t kind, int32_t command);
  int32_t CallerInfo();
  int32_t SetFocusRectColor();
  int32_t SetInputTextType();
  int32_t SetSoftKeys();
  int32_t StartVibrate();
  int32_t StopVibrate();
  int32_t PersistentData(bool get);
  int32_t Vector(int32_t command);
  int32_t FreeMemory();
  int32_t TotalMemory();

  PlatformPlayer* player_;
  FSCommand2Call* call_;
  // Handed on to the host by send, set, setvars and quit.
  const InputEventContext* context_;
};

// An empty path or one that finds nothing falls back to the caller, so the result is null just
// when the call has no target clip.
Timeline* FSCommand2Run::ClipOrCaller(const char* path) const {
  Timeline* caller = call_->target;
  if (path && *path && caller) {
    if (Timeline* clip = player_->FindTargetFrom(caller, path)) return clip;
  }
  return caller;
}

bool FSCommand2Run::Store(int k, const char* text) {
  const char* name = Argument(call_, k);
  // An argument that is absent asks for no storing and counts as success, so the command can still
  // report its own result.
  if (!name) return true;
  Timeline* target = Target();
  player_->SetVariableText(target, name, text);
  // Reports on the clip, not on the setting: the variable's own outcome is not passed on.
  return target != nullptr;
}

int32_t FSCommand2Run::StoreResultText() {
  // The last byte is forced to zero before strlen, which keeps the scan inside the buffer however
  // the text was written. The length found then goes into result_capacity.
  call_->result[FSCommand2Call::kResultCapacity - 1] = '\0';
  call_->result_capacity = static_cast<uint16_t>(strlen(call_->result));
  return Store(1, call_->result) ? 0 : -1;
}

// Argument 1 is the text and argument 2 the variable to receive it. A count other than two answers
// 0, a missing text or failed allocation -1, and success 1.
int32_t FSCommand2Run::Escape(bool escape) {
  if (count() != 2) return 0;
  Allocator* heap = player_->HeapAllocator();
  char* text = escape ? EscapeText(heap, Argument(call_, 1)) : UnescapeText(heap, Argument(call_, 1));
  if (!text) return -1;
  // The status is held in a local because the text must live through Store and be freed before the
  // return.
  const bool stored = Store(2, text);
  heap->Free(text);
  return stored ? 1 : -1;
}

int32_t FSCommand2Run::HostTextInto(int32_t (*host)(CorePlayer*, char*)) {
  // Emptied first, so an earlier answer cannot linger in the buffer. An answer other than 1 gives
  // -1 and leaves the script variable alone.
  call_->result[0] = '\0';
  if (host(player_, call_->result) != 1) return -1;
  return StoreResultText();
}

// A host result of 1 means the value is the answer. A result of 0 is replaced by on_zero, unless
// that is negative, and anything else is returned as it came. With on_zero 4, a host result of 0
// answers 4; with -1 it stays 0.
int32_t FSCommand2Run::NetworkStatus(int32_t selector, int32_t on_zero) {
  int32_t value = 0;
  const int16_t result = CallSI_GetNetworkStatus(player_, selector, &value);
  if (result == 1) return value;
  if (result == 0 && on_zero >= 0) return on_zero;
  return result;
}

// The date and time caches share one array: slots 0 to 2 hold hour, minute and second, slots 3 to
// 6 hold day, month, year and weekday. Each half has its own valid flag, so filling one leaves the
// other untouched.
bool FSCommand2Run::FillDateCache() {
  DeviceCommandState& state = player_->device_commands();
  if (!state.date_cache_valid()) {
    const FixedNumber local = player_->GetCurrentLocalTime();
    // A zero local time counts as no clock. The cache then stays invalid, the caller gets -1, and
    // the next request asks again.
    if (!local.IsZero()) {
      CalendarDate date;
      SplitCalendarDate(local, &date);
      uint16_t* v = state.clock_values();
      v[3] = date.date;
      // The split date counts months from 0, while the script sees 1 to 12.
      v[4] = static_cast<uint16_t>(date.month + 1);
      v[5] = date.year;
      v[6] = date.weekday;
      state.set_date_cache_valid(true);
    }
  }
  return state.date_cache_valid();
}

// Works as FillDateCache does, for slots 0 to 2. While the flag is set, hour, minute and second
// come from the same reading of the clock and agree with each other.
bool FSCommand2Run::FillTimeCache() {
  DeviceCommandState& state = player_->device_commands();
  if (!state.time_cache_valid()) {
    const FixedNumber local = player_->GetCurrentLocalTime();
    if (!local.IsZero()) {
      TimeOfDay time;
      SplitTimeOfDay(local, &time);
      uint16_t* v = state.clock_values();
      v[0] = time.hour;
      v[1] = time.minute;
      v[2] = time.second;
      state.set_time_cache_valid(true);
    }
  }
  return state.time_cache_valid();
}

// The index is a slot of the shared array, so it must be 3 to 6 here; lower slots belong to the
// time cache. Slots are unsigned, so a stored value cannot be mistaken for -1.
int32_t FSCommand2Run::Date(int index) {
  return FillDateCache() ? player_->device_commands().clock_values()[index] : -1;
}

// Takes slots 0 to 2, the ones FillTimeCache writes.
int32_t FSCommand2Run::Time(int index) {
  return FillTimeCache() ? player_->device_commands().clock_values()[index] : -1;
}

int32_t FSCommand2Run::TimezoneOffset() {
  if (player_->GetCurrentLocalTime().IsZero()) return -1;
  // The sign is turned round for the script: an offset of 60 from the player is stored as "-60".
  const int32_t minutes = -static_cast<int32_t>(player_->GetTimezoneOffset());
  // IntToText writes at the buffer's end; the result starts at its front.
  char digits[16];
  const char* text = IntToText(minutes, 10, digits, sizeof digits);
  // The length includes the terminator, so the text in the result buffer is complete before
  // StoreResultText measures it.
  memmove(call_->result, text, strlen(text) + 1);
  return StoreResultText();
}

int32_t FSCommand2Run::LocaleText(uint32_t style, bool date) {
  const FixedNumber local = player_->GetCurrentLocalTime();
  if (local.IsZero()) return -1;
  HostTextResult text;
  text.Init(player_, player_->HeapAllocator());
  HostTextSetter* setter = text.GetSetter();
  if (!setter) return -1;
  const bool answered = player_->FormatDateTime(local, style, setter, date);
  const char* engine = text.HasText() ? text.GetEngineText() : nullptr;
  // Both are needed: text without a positive answer, or an answer without text, gives -1 and
  // stores nothing.
  if (!engine || !answered) return -1;
  return Store(1, engine) ? 0 : -1;
}

// Returns the host's result, adjusted for two of the commands, and stores the name in argument 1.
// With no text from the host the answer is -1, whatever the result was.
int32_t FSCommand2Run::NetworkName(int32_t kind, int32_t command) {
  HostTextResult text;
  text.Init(player_, player_->HeapAllocator());
  HostTextSetter* setter = text.GetSetter();
  if (!setter) return -1;
  const int32_t result = CallSI_GetNetworkName(player_, kind, setter);
  const char* engine = text.HasText() ? text.GetEngineText() : nullptr;
  if (!engine) return -1;
  int32_t answer = result;
  bool store = result > 0;
  // The connection name has its own codes: host 1 becomes 0, host 2 becomes 1, and other values
  // become 2, except -1, which ends here without storing. The name is stored even for host 0,
  // where the other commands would skip it.
  if (command == kNetworkConnectionName) {
    if (result == 1) {
      answer = 0;
    } else if (result == 2) {
      answer = 1;
    } else if (result == -1) {
      return -1;
    } else {
      answer = 2;
    }
    // Set after the early return above, so a host result of -1 leaves the variable as it was.
    store = true;
  } else if (command == kNetworkName && result == 1 && *engine) {
    answer = 2;
  }
  if (store && !Store(1, engine)) return -1;
  return answer;
}

int32_t FSCommand2Run::CallerInfo() {
  // A calling clip that no longer resolves is refused before the host is asked, as both answers
  // would have nowhere to go.
  if (count() != 2 || !Target()) return -1;
  HostTextResult first;
  HostTextResult second;
  first.Init(player_, player_->HeapAllocator());
  second.Init(player_, player_->HeapAllocator());
  HostTextSetter* first_setter = first.GetSetter();
  HostTextSetter* second_setter = second.GetSetter();
  if (!first_setter || !second_setter) return -1;
  const int32_t code = CallSI_GetCallerInfo(player_, first_setter, second_setter);
  const char* one = first.HasText() ? first.GetEngineText() : nullptr;
  const char* two = second.HasText() ? second.GetEngineText() : nullptr;
  // The code tells which texts count: 0 stores both, 1 just the second, 2 just the first, and
  // other codes neither. A text that should be there but is not clears its variable to empty.
  if (code == 0 || code == 2) Store(1, one ? one : "");
  if (code == 0 || code == 1) Store(2, two ? two : "");
  return code;
}

// All three channels are parsed before the display list is touched, so a bad third argument leaves
// the old colour whole.
int32_t FSCommand2Run::SetFocusRectColor() {
  if (count() < 3) return -1;
  int32_t channel[3];
  for (int i = 0; i < 3; ++i) {
    const char* text = Argument(call_, i + 1);
    if (!text || !ParseInteger(text, &channel[i], 10, true)) return -1;
    // Out-of-range numbers are clamped, not refused: 300 becomes 255 and -5 becomes 0. This also
    // makes the narrowing casts below exact.
    channel[i] = channel[i] < 0 ? 0 : (channel[i] > 255 ? 255 : channel[i]);
  }
  DisplayList* list = player_->display_list();
  uint8_t red = 0, green = 0, blue = 0;
  list->GetFocusColor(&red, &green, &blue);
  // Repeating the current colour succeeds without invalidating the focus rectangle again.
  if (red != channel[0] || green != channel[1] || blue != channel[2]) {
    list->SetFocusColor(static_cast<uint8_t>(channel[0]), static_cast<uint8_t>(channel[1]),
                        static_cast<uint8_t>(channel[2]));
    player_->input().router().InvalidateFocusRect();
  }
  return 1;
}

// Argument 1 names the variable and argument 2 the type word. The answer is 1 when at least one
// field is bound to that variable, and 0 when none is or the word is unknown.
int32_t FSCommand2Run::SetInputTextType() {
  if (count() < 2) return -1;
  const char* word = Argument(call_, 2);
  const InputTextType* type = nullptr;
  for (const InputTextType& t : kInputTextTypes) {
    if (word && StrICmp(word, t.word) == 0) type = &t;
  }
  if (!type) return 0;
  // Fields are matched by their variable path, so the script's name is first qualified from the
  // calling clip. The text is given back to the script allocator after the walk.
  char* name = player_->QualifyVariablePath(call_->target, Argument(call_, 1));
  if (!name) return 0;
  // Every object, however deep a movie nests its clips: the walk goes by
  // the tree's own links and needs no stack.
  int32_t changed = 0;
  CharacterInstance* root = player_->display_list()->root();
  for (CharacterInstance* object = root; object; object = object->NextInSubtree(root)) {
    EditText* field = EditText::Of(object);
    if (object->character && object->character->type == kCharacterEditText && field &&
        StrICmp(field->variable_path(), name) == 0) {
      // The old restriction is cleared before the new one goes in: a Numeric field set to Alpha
      // goes from 0x100000 to 0x200000, not to both. Flags outside the mask survive.
      field->flags = (field->flags & ~kRestrictionMask) | type->bits;
      changed = 1;
    }
  }
  player_->ScriptAllocator()->Free(name);
  return changed;
}

// Takes 1 to 12 labels and answers 0 only when the host accepts them with 1.
int32_t FSCommand2Run::SetSoftKeys() {
  const int n = count();
  if (n < 1 || n > 12) return -1;
  const bool old_movie = swf_version() <= 6;
  EI_Text** texts = MakeHostTextArray(player_, n, call_->arguments);
  if (!texts) return -1;
  int32_t result = -1;
  bool complete = true;
  for (int i = 0; i < n; ++i) {
    // A null label is allowed. Movies up to version 6 send empty text in its place, while later
    // ones leave the entry null for the host to see. A label that was given but has no host text
    // stops the call.
    if (!call_->arguments[i]) {
      if (old_movie) texts[i] = MakeHostText(player_, "");
      if (old_movie && !texts[i]) complete = false;
    } else if (!texts[i]) {
      complete = false;
    }
  }
  if (complete && CallSI_SetSoftKeys(player_, n, texts) == 1) {
    player_->device_commands().set_soft_keys_set(true);
    result = 0;
  }
  // Freed on both paths, including when the host was never called because a label was incomplete.
  FreeHostTextArray(player_, texts, n);
  return result;
}

// While a request is marked, further starts answer 1 without reaching the host. The mark is set
// before the host call, so it stays even if the host declines.
int32_t FSCommand2Run::StartVibrate() {
  DeviceCommandState& state = player_->device_commands();
  if (state.vibration_requested()) return 1;
  state.set_vibration_requested(true);
  auto limited = [&](int k, uint32_t limit) -> int32_t {
    const char* text = Argument(call_, k);
    // The number is cut to 16 bits before the limit applies. With a limit of 5000, "-1" becomes
    // 65535 and then 5000, while "70000" becomes 4464 and passes as it is.
    const uint32_t value = text ? static_cast<uint16_t>(ReadCommandNumber(text)) : 0;
    return static_cast<int32_t>(value > limit ? limit : value);
  };
  const int32_t result =
      CallSI_StartVibrate(player_, limited(1, 5000), limited(2, 5000), limited(3, 3));
  // The host's 1 turns into the script's 0 and its 0 into 1; other results give -1. Only the
  // accepted case marks the player as vibrating, which StopVibrate relies on.
  if (result == 1) {
    state.set_vibrating(true);
    return 0;
  }
  return result == 0 ? 1 : -1;
}

int32_t FSCommand2Run::StopVibrate() {
  DeviceCommandState& state = player_->device_commands();
  int32_t result = 0;
  // The host is called when vibration is running, or when nothing was requested yet; the latter
  // case also sets the request mark. With a request marked but nothing running, the answer is 0
  // without a host call.
  if (state.vibrating()) {
    result = CallSI_StopVibrate(player_);
    state.set_vibrating(false);
  } else if (!state.vibration_requested()) {
    state.set_vibration_requested(true);
    result = CallSI_StopVibrate(player_);
  }
  return result == 0 || result == 1 ? 0 : -1;
}

int32_t FSCommand2Run::PersistentData(bool get) {
  constexpr uint32_t kNeeded = CorePlayer::kCreateExtendedClient | CorePlayer::kCreatePersistentStrings;
  // Both creation flags must be present, not just one, and the movie may be at most version 6.
  if (count() < 1 || (creation_flags() & kNeeded) != kNeeded || swf_version() > 6) return -1;
  if (!get) {
    player_->SetMoviePersistentText(Argument(call_, 1));
    return 1;
  }
  // A non-empty first argument makes the last argument the path of the clip to fill; otherwise the
  // calling clip is used. With a single argument the first and the last are the same one.
  const char* path = *Argument(call_, 1) ? Argument(call_, count()) : nullptr;
  Timeline* clip = ClipOrCaller(path);
  if (!clip) return 0;
  if (const char* text = player_->GetMoviePersistentText()) {
    // What the variables' setting runs may set the text again: the pairs
    // are read from a copy.
    Allocator* cells = player_->ScriptAllocator();
    char* pairs = StrDupAlloc(cells, text);
    if (!pairs) return 0;
    player_->DecodeURLVariables(clip, pairs, swf_version());
    cells->Free(pairs);
  }
  return 1;
}

// Shared by send, set, setvars, get and getvars, which need an extended client and at least two
// arguments. For get with three arguments, two go to the host and the third names the variable
// that receives the answer.
int32_t FSCommand2Run::Vector(int32_t command) {
  const int n = count();
  if (!extended() || n < 2) return -1;
  const bool answers = command == kGet || command == kGetVars;
  // Get and getvars keep their last argument for the answer.
  const int handed = answers ? n - 1 : n;
  EI_Text** texts = MakeHostTextArray(player_, handed, call_->arguments);
  if (!texts) return -1;
  // One argument without host text fails the whole command, and the array is freed before leaving.
  for (int i = 0; i < handed; ++i) {
    if (!texts[i]) {
      FreeHostTextArray(player_, texts, handed);
      return -1;
    }
  }
  int32_t result = -1;
  if (!answers) {
    // The result is narrowed to 16 bits with its sign, so just the low half of the host's number
    // counts here.
    if (command == kSend) result = static_cast<int16_t>(CallSI_FSCommand2Send(player_, n, texts, context_));
    if (command == kSet) result = CallSI_FSCommand2Set(player_, n, texts, context_);
    if (command == kSetVars) result = CallSI_FSCommand2SetVars(player_, n, texts, context_);
    FreeHostTextArray(player_, texts, handed);
    return result;
  }
  HostTextResult text;
  text.Init(player_, player_->HeapAllocator());
  HostTextSetter* setter = text.GetSetter();
  const char* last = Argument(call_, n);
  Timeline* clip = nullptr;
  // The last argument means different things: for getvars it is the clip to fill, for get the
  // variable to set. Clearing the setter marks a missing target, which skips the host call but
  // still lets the texts be freed.
  if (command == kGetVars) {
    clip = ClipOrCaller(last);
    if (!clip) setter = nullptr;
  } else if (!*last) {
    setter = nullptr;
  }
  if (setter) {
    result = command == kGet ? CallSI_FSCommand2Get(player_, handed, texts, setter)
                             : CallSI_FSCommand2GetVars(player_, handed, texts, setter);
  }
  FreeHostTextArray(player_, texts, handed);
  if (!setter) return -1;
  const char* engine = text.HasText() ? text.GetEngineText() : nullptr;
  if (!engine) return -1;
  // Results of 0 or less are returned with no variable changed. Otherwise get stores the text as
  // one value, while getvars splits it into pairs and sets them in the clip.
  if (result >= 1) {
    if (command == kGet) {
      player_->SetVariableText(ClipOrCaller(last), last, engine);
    } else {
      player_->DecodeURLVariables(clip, engine, swf_version());
    }
  }
  return result;
}

// What the heap could still give: the host's, the pool's, the block heap's
// and the buddy heap's free blocks (what a freed movie's records and edges
// gave back stays there until its chunk is wholly free).
int32_t FSCommand2Run::FreeMemory() {
  // A negative figure counts as nothing free. The answer is in units of 1024 bytes, rounded down:
  // 1535 bytes give 1.
  const int64_t free = player_->HeapFreeBytes();
  return static_cast<int32_t>((free > 0 ? free : 0) / 1024);
}

int32_t FSCommand2Run::TotalMemory() { return static_cast<int32_t>(player_->HeapTotalBytes() / 1024); }

// Maps the command number to its handler. Meanings of the answer differ by command: 0 is success
// for quit and setquality, while gc and setfocusrectcolor succeed with 1. A number without a case
// gives -1.
int32_t FSCommand2Run::Run(int32_t command) {
  const FrameStatistics& figures = player_->play_state().statistics();
  switch (command) {
    case kEscape:
      return Escape(true);
    case kUnescape:
      return Escape(false);
    case kExtendBacklight: {
      if (count() < 1) return -1;
      const int32_t seconds = ReadCommandNumber(Argument(call_, 1));
      // A negative duration is dropped with 0 before the host hears of it, and longer ones are
      // capped: "90" is passed on as 60.
      if (seconds < 0) return 0;
      return CallSI_ExtendBacklightDuration(player_, seconds > 60 ? 60 : seconds);
    }
    case kFullScreen: {
      const char* on = Argument(call_, 1);
      // "true" matches in any case and "1" exactly. Anything else, a missing argument included,
      // asks the host to leave full screen.
      const bool full = on && (StrICmp(on, "true") == 0 || strcmp(on, "1") == 0);
      return CallSI_SetFullScreen(player_, full ? 1 : 0) == 1 ? 0 : -1;
    }
    case kGc:
      // This sets a demand and returns at once; no collection runs inside the command.
      player_->collector().set_demanded(true);
      return 1;
    case kActionScriptTime:
      return static_cast<int32_t>(figures.last_script_ms);
    case kFrameTime:
      return static_cast<int32_t>(figures.last_frame_ms);
    case kJpegTime:
      return static_cast<int32_t>(figures.last_image_ms);
    case kRenderingTime:
      return static_cast<int32_t>(figures.last_render_ms);
    case kBatteryLevel:
      return CallSI_GetBatteryLevel(player_);
    case kMaxBatteryLevel:
      return CallSI_GetMaxBatteryLevel(player_);
    case kMaxVolumeLevel:
      return CallSI_GetMaxVolumeLevel(player_);
    case kPowerSource:
      return CallSI_GetPowerSource(player_);
    case kVolumeLevel:
      return CallSI_GetVolumeLevel(player_);
    case kSoftKeyLocation: {
      int16_t location = 0;
      return static_cast<int16_t>(CallSI_GetSoftKeyLocation(player_, 0, &location));
    }
    case kDateDay:
      return Date(3);
    case kDateMonth:
      return Date(4);
    case kDateYear:
      return Date(5);
    case kDateWeekday:
      return Date(6);
    case kTimeHours:
      return Time(0);
    case kTimeMinutes:
      return Time(1);
    case kTimeSeconds:
      return Time(2);
    case kDevice:
      return HostTextInto(CallSI_GetDevice);
    case kDeviceId:
      return HostTextInto(CallSI_GetDeviceID);
    case kLanguage:
      return HostTextInto(CallSI_GetLanguage);
    case kPlatform:
      return HostTextInto(CallSI_GetPlatform);
    case kFreeMemory:
      return FreeMemory();
    case kTotalMemory:
      return TotalMemory();
    case kKeyPressDuration:
      // Hold time is reported to extended clients alone; others get -1.
      return extended() ? static_cast<int32_t>(player_->input_state().hold_time()) : -1;
    case kMaxSignalLevel:
      // The first number selects what the host is asked for. The -1 lets a host result of 0
      // through unchanged, unlike the two cases further down that replace it.
      return NetworkStatus(4, -1);
    case kSignalLevel:
      return NetworkStatus(5, -1);
    case kNetworkGeneration:
      return NetworkStatus(6, -1);
    case kNetworkStatus:
      return NetworkStatus(7, -1);
    case kNetworkConnectStatus:
      return NetworkStatus(8, 4);
    case kNetworkRequestStatus:
      return NetworkStatus(9, 10);
    case kTimezoneOffset:
      return TimezoneOffset();
    case kQuit: {
      const int32_t result = CallSI_Quit(player_, context_);
      // The player is told to stop only when the host answers 1. A host answer of 0 still counts
      // as success for the script, but the player runs on.
      if (result == 1) player_->SetStopping(1);
      return result == 0 || result == 1 ? 0 : -1;
    }
    case kResetSoftKeys: {
      const int32_t result = CallSI_ResetSoftKeys(player_);
      // The mark made by SetSoftKeys is dropped only when the host confirms with 1, though 0 also
      // answers success.
      if (result == 1) player_->device_commands().set_soft_keys_set(false);
      return result == 0 || result == 1 ? 0 : -1;
    }
    // Both names are in the table and so are found, but they are answered with the same -1 as an
    // unknown command.
    case kRetrieveFocus:
    case kSaveFocus:
      return -1;
    case kSetFocusRectColor:
      return SetFocusRectColor();
    case kSetInputTextType:
      return SetInputTextType();
    case kSetQuality: {
      const char* word = Argument(call_, 1);
      // The word is matched in any case; a missing or unknown one gives -1 and leaves the quality
      // as it is.
      if (!word) return -1;
      if (StrICmp(word, "high") == 0) {
        player_->SetQuality(2);
      } else if (StrICmp(word, "medium") == 0) {
        player_->SetQuality(1);
      } else if (StrICmp(word, "low") == 0) {
        player_->SetQuality(0);
      } else {
        return -1;
      }
      return 0;
    }
    case kSetSoftKeys:
      return SetSoftKeys();
    case kStartVibrate:
      return StartVibrate();
    case kStopVibrate:
      return StopVibrate();
    case kGetPersistentData:
      return PersistentData(true);
    case kSetPersistentData:
      return PersistentData(false);
    case kSend:
    case kSet:
    case kSetVars:
    case kGet:
    case kGetVars:
      return Vector(command);
    case kCallerInfo:
      return CallerInfo();
    case kLocaleLongDate:
      return LocaleText(1024, true);
    case kLocaleShortDate:
      return LocaleText(0, true);
    case kLocaleTime:
      return LocaleText(0, false);
    case kMobileCarrierCode:
      // The two mobile codes need an extended client, while the connection and network names below
      // are open to others too.
      return extended() ? NetworkName(1, command) : -1;
    case kMobileNetworkCode:
      return extended() ? NetworkName(0, command) : -1;
    case kNetworkConnectionName:
      return NetworkName(3, command);
    case kNetworkName:
      return NetworkName(2, command);
    default:
      return -1;
  }
}

}  // namespace

int32_t PlatformPlayer::FSCommand2(FSCommand2Call* call, const InputEventContext* context) {
  // The result buffer is required even for commands that answer with a number, so the handlers can
  // write to it without testing.
  if (!call || !call->result) return -1;
  const int32_t command = FindFSCommand2(call->command);
  if (command < 0) return -1;
  // Declared outside the branch because context may point to it until Run returns. A caller
  // without a context gets one built from the kind and serial of the player's input events.
  InputEventContext current;
  if (!context) {
    current = {input().events().kind(), 0, input().events().serial()};
    context = &current;
  }
  FSCommand2Run run(this, call, context);
  return run.Run(command);
}
