// Player-instance selectors: the slave, privileges, displays, view queues.
//
// Instance arguments come in two codings: the view transforms (370-373)
// take 0 for the slave and 1 for the caller itself; the deferred and
// coordinate selectors (380-383, 386, 387) take 1 for the master and 2 for
// the slave.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dorvik/instance/call_ei.h"
#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/device/device_natives.h"
#include "dorvik/device/display_object.h"
#include "dorvik/device/frame_buffer.h"
#include "dorvik/process/dorvik_debug.h"
#include "player/host/device_native_call.h"
#include "player/host/host_records.h"

namespace device_natives {

namespace {

// Answers the script calls by which one player instance inspects or steers itself, the master or
// the slave. InstanceCall sorts the selector to a handler, which checks the caller's rights, finds
// the target instance, reads the arguments and sets the result; true means only that the selector
// was recognised. The gates differ: some handlers want the master, some a display privilege, some
// only trusted code, and a few queries nothing. Instances are looked up afresh on each call and
// may be absent, so the handlers test for null before using a target. Texts taken from the
// arguments are given back with FreeText on each path that took them.
constexpr char kSource[] = "dorvik/device/instance_natives";
// These three bits are tested against DebugBits() and switch log lines only; they change no
// result.
constexpr uint32_t kDebugInstanceCalls = 1;
constexpr uint32_t kDebugSlaveVarFound = 2;
constexpr uint32_t kDebugSlaveVarMissing = 4;
// The privilege asked for by the display, view, fill, rectangle and routing selectors, and by 220.
constexpr uint32_t kDisplayBit = 0x400;

// Mouse event codes of the engine.
constexpr int kMouseDown = 32;
constexpr int kMouseUp = 33;
constexpr int kMouseMove = 34;

// The slave that still runs: one marked for deletion is stopped already.
ClientObject* RunningSlave() {
  for (ClientObject* c = ClientObject::Instances(); c; c = c->next()) {
    if (!c->IsMaster() && !c->deletePending()) return c;
  }
  return nullptr;
}

// The instance that belongs to the calling player, or null; callers must test it.
ClientObject* Own(const Call& c) { return ClientObject::ForPlayer(c.player); }

// The selectors that compare the caller with the master's player and log
// the mismatch themselves. The master's own code only: a movie of another
// domain in the master gets the refusal line.
ClientObject* MasterCaller(const Call& c) {
  ClientObject* master = ClientObject::GetMaster();
  PlatformPlayer* master_player = master ? master->GetPlatformPlayer() : nullptr;
  // Code in the master's player that is not trusted gets null here without the mismatch line. With
  // no master at all the line is logged with a null master address.
  if (master && master_player == c.player) return c.Trusted() ? master : nullptr;
  DorvikDebug::Print("Master mismatch, master=0x%lx, cur player=0x%lx\n", Addr(master_player),
                     Addr(c.player));
  return nullptr;
}

// 1 the master, 2 the slave (380-383, 386, 387); null with the invalid
// selector line for any other value.
ClientObject* MasterOrSlave(int32_t which, int line) {
  // Null also comes back, without a line from here, when there is no master or no running slave;
  // the caller logs that case itself.
  if (which == 1) return ClientObject::GetMaster();
  if (which == 2) return RunningSlave();
  DorvikDebug::Print("%s:%d - invalid instance selector %d\n", kSource, line,
                     static_cast<int>(which));
  return nullptr;
}

void InadequatePermissions(int line) {
  DorvikDebug::Print("%s:%d - inadequate permissions or bad selector\n", kSource, line);
}

// Display updates: 0 holds them, anything else resumes them with one
// update of the whole screen.
void HoldOrResume(ClientObject* instance, int32_t flag) { instance->RequestFullUpdate(flag == 0); }

// Used for the log line only. The value must match exactly, so 7 prints "none" although it
// contains both route bits.
const char* RouteName(unsigned bits) {
  switch (bits) {
    case 3:
      return "both";
    case 1:
      return "master";
    case 2:
      return "client";
    default:
      return "none";
  }
}

// Names of an interface object that are not the movie's values.
bool SkippedName(const char* name) {
  // The two strncmp tests match by prefix, so "__proto__" is skipped as well as "__proto". The
  // middle one compares the whole name, so a property called "constructorName" is still copied.
  return strncmp(name, "__proto", 7) == 0 || strcmp(name, "constructor") == 0 ||
         strncmp(name, "__constructor", 13) == 0;
}

bool WantedName(const char* name) { return !SkippedName(name); }

// Callback for PropertyTexts; the untyped pointer is the slave that CopyInterfaceObject passed
// along. A null value is stored as an empty string.
void SetSlaveVariable(void* slave, const char* name, const char* value) {
  static_cast<ClientObject*>(slave)->SetVariable(name, value ? value : "");
}

// The object's own properties, in order, as the slave's variables.
void CopyInterfaceObject(const Call& c, int arg, const void* object, int count,
                         ClientObject* slave) {
  DorvikDebug::Print("kStartSlave: interface object 0x%08lx with %d properties\n", Addr(object),
                     count);
  c.native->PropertyTexts(arg, &WantedName, &SetSlaveVariable, slave);
}

// The result is the new slave's id, or -1 when it could not be started. The slave has to exist
// before the interface object is read, because the properties are written straight into its
// variables.
void StartSlave(const Call& c) {
  if (!c.Master() || c.argc() < 1) return;
  ClientObject* master = ClientObject::GetMaster();
  char* url = c.Text(0);
  // Having no master ends in the same failure branch as a slave that would not start.
  ClientObject* slave = master ? master->StartSlaveCommon(url, true, nullptr) : nullptr;
  if (!slave) {
    DorvikDebug::Print("kStartSlave: could not open %s\n", url ? url : "");
    c.FreeText(url);
    c.ResultSigned(-1);
    return;
  }
  c.FreeText(url);
  if (c.argc() >= 2) {
    const void* object = nullptr;
    int count = 0;
    if (c.native->ObjectArgument(1, &object, &count) == DeviceNativeCall::kObject) {
      CopyInterfaceObject(c, 1, object, count, slave);
    } else {
      // A second argument of another kind is not an error: the slave keeps running and its id is
      // still returned.
      DorvikDebug::Print("kStartSlave: Ignoring second argument - not an object\n");
    }
  }
  c.ResultSigned(slave->id());
}

// An id of -1, or no argument, means whichever slave is running. Success answers with the id as it
// was asked for, so a call without arguments gets -1; 0 means that nothing was stopped.
void StopSlave(const Call& c) {
  if (!c.Master()) return;
  const int32_t id = c.argc() >= 1 ? c.Integer(0) : -1;
  ClientObject* slave = RunningSlave();
  if (!slave || (id != -1 && id != slave->id())) {
    DorvikDebug::Print("kStopSlave: no slave running or slave mismatch for instance id %d\n",
                       static_cast<int>(id));
    c.ResultSigned(0);
    return;
  }
  // The id is read before the stop, so that the log line does not have to touch the slave
  // afterwards.
  const int stopped = slave->id();
  ClientObject::GetMaster()->DoStopSlave(nullptr);
  DorvikDebug::Print("kStopSlave: slave %d terminated\n", stopped);
  c.ResultSigned(id);
}

// Action 0 pauses and any other value resumes. The result is -1 when the id is not the running
// slave's, 0 when the slave was already in the wanted state and 1 when the state changes.
void PauseResume(const Call& c) {
  if (!c.Master()) return;
  if (c.argc() != 2) {
    DorvikDebug::PrintLevel(
        kDebugError,
        "Error: (%s:%d) invalid argument count: %d supplied, 2 expected (instance ID, action)\n",
        kSource, __LINE__, static_cast<int>(c.argc()));
    return;
  }
  const int32_t id = c.Integer(0);
  const int32_t action = c.Integer(1);
  ClientObject* slave = RunningSlave();
  if (!slave || id != slave->id()) {
    DorvikDebug::Print("kPauseResume: no slave running or slave mismatch for instance id %d\n",
                       static_cast<int>(id));
    c.ResultSigned(-1);
    return;
  }
  // Taken before Pause or Resume runs, because the result describes the state the slave was in
  // until now.
  const bool playing = slave->paused() == 0;
  if (action == 0) {
    if (!playing) {
      DorvikDebug::Print("kPauseResume: slave instance %d was already stopped or paused\n",
                         slave->id());
      c.ResultSigned(0);
    } else {
      DorvikDebug::Print("kPauseResume: pausing slave instance %d\n", slave->id());
      c.ResultSigned(1);
    }
    // Called whatever the former state was; only the log line and the result differ.
    slave->Pause();
    DorvikDebug::Print("kPauseResumeSlave: slave %d %s\n", slave->id(), "paused");
    return;
  }
  if (playing) {
    DorvikDebug::Print("kPauseResume: slave instance %d was already playing\n", slave->id());
    c.ResultSigned(0);
  } else {
    int32_t current = 0;
    int32_t count = 0;
    // The frame numbers serve the log line only. One is added to the current frame, so 4 of 10
    // prints as 5/10; when the root's frames cannot be read it prints 0/0.
    const bool root = c.native->RootFrames(slave->GetPlatformPlayer(), &current, &count);
    DorvikDebug::Print("kPauseResume: resuming slave instance %d at frame %d/%d\n", slave->id(),
                       root ? static_cast<int>(current + 1) : 0, root ? static_cast<int>(count) : 0);
    c.ResultSigned(1);
  }
  slave->Resume();
  DorvikDebug::Print("kPauseResumeSlave: slave %d %s\n", slave->id(), "resumed");
}

void SetSlaveVar(const Call& c) {
  ClientObject* master = MasterCaller(c);
  if (!master || c.argc() != 2) return;
  char* name = c.Text(0);
  char* value = c.Text(1);
  // The tests run from left to right, so SetSlaveVariable never sees a null text. Every failure
  // ends in the same log line, and the script gets no result either way.
  if (!name || !value || !ClientObject::SetSlaveVariable(master, name, value)) {
    DorvikDebug::Print("Could not set slave var %s to %s\n", name ? name : "", value ? value : "");
  }
  // Both texts are freed only here, after the log line that may print them; a null one takes the
  // same path.
  c.FreeText(value);
  c.FreeText(name);
}

void GetSlaveVar(const Call& c) {
  ClientObject* master = MasterCaller(c);
  if (!master) return;
  if (c.argc() != 1) {
    DorvikDebug::Print("asnative getSlaveVar() expected argc==1 got %d\n",
                       static_cast<int>(c.argc()));
    return;
  }
  char* name = c.Text(0);
  char* value = nullptr;
  // Filled in by the lookup together with the value, because the block must go back to the
  // instance it came from.
  ClientObject* slave = nullptr;
  // The script gets a result only when the lookup succeeds and yields a text. Otherwise the result
  // stays unset, and the reason is logged only if its debug bit is on.
  if (name && ClientObject::GetSlaveVariable(master, name, &value, &slave) && value) {
    if (DebugBits() & kDebugSlaveVarFound) {
      DorvikDebug::Print("asn<kGetSlaveVar>(%s) returning %s\n", name, value);
    }
    c.ResultString(value);
  } else if (DebugBits() & kDebugSlaveVarMissing) {
    DorvikDebug::Print("Could not get slave var %s\n", name ? name : "");
  }
  // The text is a block of the slave's heap.
  if (value && slave) slave->FreeHeapBlock(value);
  c.FreeText(name);
}

void SwitchDisplay(const Call& c) {
  if (!c.Privileged(kDisplayBit) || c.argc() != 1) return;
  const int32_t n = c.Integer(0);
  ClientObject* caller = Own(c);
  DisplayObject* display = caller ? caller->display() : nullptr;
  if (!display) return;
  // The value returned here is also the script's result; -1 keeps the slave from being switched
  // below.
  const int previous = display->SwitchActiveDisplay(n);
  if (caller->IsMaster()) {
    DorvikDebug::Print("kSwitchDisplay(%d) returned %d\n", static_cast<int>(n), previous);
    ClientObject* slave = RunningSlave();
    // When the master changes display the slave takes the other one. If the master asks for 1 and
    // was on 0, the slave goes to 1 ^ 1 = 0. If it was on 1 already, or the switch answered -1,
    // the slave stays where it is. A slave that calls this moves only itself.
    if (previous != -1 && previous != (n != 0 ? 1 : 0) && slave && slave->display()) {
      DorvikDebug::Print("kSwitchDisplay(%d) switching slave instance to %d\n", previous,
                         static_cast<int>(n ^ 1));
      slave->display()->SwitchActiveDisplay(n ^ 1);
    }
  }
  c.ResultSigned(previous);
}

// 370-373: 0 the slave, 1 the caller.
ClientObject* TransformTarget(const Call& c, int line) {
  const int32_t which = c.Integer(0);
  // Any value but 0 and 1 gives null and is logged just like a slave that is not running.
  ClientObject* target = which == 0 ? RunningSlave() : which == 1 ? Own(c) : nullptr;
  if (!target) {
    DorvikDebug::Print("%s:%d - no client for selector %d\n", kSource, line,
                       static_cast<int>(which));
  }
  return target;
}

void Transform(const Call& c) {
  // Indexed by selector minus 370, so the order must follow the selectors. The counts include the
  // instance selector in argument 0: a rotate needs that and three values, hence 4. InstanceCall
  // sends only 370 to 373 here, which keeps the index in range.
  static const int kMinimum[] = {1, 4, 4, 3};
  const int op = c.selector - 370;
  if (!c.Privileged(kDisplayBit) || c.argc() < kMinimum[op]) return;
  ClientObject* target = TransformTarget(c, __LINE__);
  if (!target) return;
  int queued = 0;
  switch (op) {
    case 0:
      queued = target->PushResetView();
      break;
    case 1:
      queued = target->PushRotate(c.Integer(1), c.Integer(2), c.Integer(3));
      break;
    case 2:
      queued = target->PushScale(c.Integer(1), c.Integer(2), c.Integer(3));
      break;
    default:
      queued = target->PushPan(c.Integer(1), c.Integer(2));
      break;
  }
  // The answer of the Push call goes to the script unchanged.
  c.ResultSigned(queued);
}

// 380-383 and 387: the master gate for either instance.
void MasterOrSlaveCall(const Call& c) {
  if (!c.Master()) {
    InadequatePermissions(__LINE__);
    return;
  }
  static const int kMinimum[] = {3, 2, 4, 4};
  // 387 is handled apart because its index would be 7, past the end of the four-entry table. As
  // above, the counts include the instance selector.
  const int minimum = c.selector == 387 ? 1 : kMinimum[c.selector - 380];
  if (c.argc() < minimum) return;
  // A selector other than 1 and 2 logs two lines, one from MasterOrSlave and one from below; an
  // absent instance logs only the second.
  ClientObject* target = MasterOrSlave(c.Integer(0), __LINE__);
  if (!target) {
    InadequatePermissions(__LINE__);
    return;
  }
  switch (c.selector) {
    case 380:
      target->QueueDeferredEvent(c.Byte(1), c.Byte(2));
      return;
    case 381: {
      // The size is written into the script's own object as properties, so without an object there
      // is nowhere to put it and the call ends. No result is set.
      if (c.native->ObjectArgument(1, nullptr, nullptr) != DeviceNativeCall::kObject) return;
      int16_t width = 0, height = 0;
      CallEI_GetMovieSize(target->handle(), &width, &height);
      c.native->SetNumberProperty(1, "_width", width);
      c.native->SetNumberProperty(1, "_height", height);
      return;
    }
    case 382:
    case 383: {
      int32_t x = 0, y = 0;
      // The converted point goes back as properties of argument 1 and the status as the result. If
      // argument 1 is not an object, the point is dropped but the status is still returned.
      const int32_t status =
          c.selector == 382
              ? CallEI_MovieToScreen(target->handle(), c.Integer(2), c.Integer(3), &x, &y)
              : CallEI_ScreenToMovie(target->handle(), c.Integer(2), c.Integer(3), &x, &y);
      if (c.native->ObjectArgument(1, nullptr, nullptr) == DeviceNativeCall::kObject) {
        c.native->SetNumberProperty(1, "_x", x);
        c.native->SetNumberProperty(1, "_y", y);
      }
      // Narrowed to 16 signed bits, so a status of 0xFFFF would reach the script as -1.
      c.ResultSigned(static_cast<int16_t>(status));
      return;
    }
    default:  // 387
      // The argument count chooses the form: one or two clear the mapping, three or four set an
      // offset from the first two values after the selector, and five or more set the full
      // mapping.
      if (c.argc() < 3) {
        target->ClearMouseMapping();
      } else if (c.argc() < 5) {
        target->SetMouseOffset(c.Integer(1), c.Integer(2));
      } else {
        target->SetMouseMapping(c.Integer(1), c.Integer(2), c.Integer(3), c.Integer(4));
      }
      return;
  }
}

void DisplayRectangle(const Call& c) {
  if (!c.Privileged(kDisplayBit) || c.argc() < 5) return;
  const int32_t which = c.Integer(0);
  ClientObject* target = MasterOrSlave(which, __LINE__);
  if (!target) {
    DorvikDebug::Print("%s:%d - bad selector %d\n", kSource, __LINE__, static_cast<int>(which));
    return;
  }
  // Each coordinate is taken as 16 bits and read as signed, so 0xFFFF becomes -1.
  const EI_Rect rect = {static_cast<int16_t>(c.Value16(1)), static_cast<int16_t>(c.Value16(2)),
                        static_cast<int16_t>(c.Value16(3)), static_cast<int16_t>(c.Value16(4))};
  target->QueueDeferredEvent(rect);
}

// 384 and 385: the whole frame buffer of index 0 or 1 in one colour.
void FillFrameBuffer(const Call& c) {
  if (!c.Privileged(kDisplayBit) || c.argc() < 2) return;
  const int32_t index = c.Integer(0);
  ClientObject* caller = Own(c);
  ClientSettings* settings = caller ? caller->settings() : nullptr;
  // Any other index would make the device open end the process.
  FrameBuffer* fb = nullptr;
  if ((index == 0 || index == 1) && settings) {
    fb = FrameBuffer::GetFrameBuffer(index, settings->screenWidth, settings->screenHeight);
  }
  if (!fb) {
    DorvikDebug::Print("%s:%d - failed to get fb%d\n", kSource, __LINE__, static_cast<int>(index));
    return;
  }
  unsigned long colour;
  // 384 gives a full colour that is passed on as it is; 385 gives a 16-bit one that has to be
  // spread first.
  if (c.selector == 384) {
    colour = static_cast<uint32_t>(c.Integer(1));
  } else {
    // The 16-bit value spread over the bytes the fill packs back to it.
    const uint16_t v = c.Value16(1);
    // The components land in the low bits of their bytes and are not scaled up. For 0xF81F red is
    // 31, green 0 and blue 31, which gives 0x1F001F.
    colour = (static_cast<unsigned long>(v >> 11) << 16) |
             (static_cast<unsigned long>((v >> 5) & 0x3F) << 8) | (v & 0x1Fu);
  }
  fb->fillARGB8888(colour, fb->GetPixelCount());
  // Pairs with GetFrameBuffer above; the earlier returns have no buffer to release.
  fb->ReleaseFrameBuffer();
}

void OfferMouse(const Call& c) {
  if (!c.Master()) return;
  ClientObject* slave = RunningSlave();
  if (!slave) {
    // Indexed by selector minus 330, so the order is down, move, up, as in the switch below.
    static const char* const kNames[] = {"fwdMouseDown", "fwdMouseMove", "fwdMouseUp"};
    DorvikDebug::Print("ASnative(%s) - failed to get slave instance\n", kNames[c.selector - 330]);
    return;
  }
  if (c.argc() < 2) return;
  const int x = c.Value16(0);
  const int y = c.Value16(1);
  int result;
  switch (c.selector) {
    case 330:
      // A press is sent as a down followed by a move to the same point. The script gets only the
      // answer to the move.
      slave->_OfferMouseEvent(x, y, kMouseDown);
      result = slave->_OfferMouseEvent(x, y, kMouseMove);
      break;
    case 331:
      result = slave->_OfferMouseEvent(x, y, kMouseMove);
      break;
    default:
      result = slave->_OfferMouseEvent(x, y, kMouseUp);
      break;
  }
  c.ResultSigned(result);
}

void Privileges(const Call& c) {
  // Open to every caller. The answer joins the process-wide mask with the privileges of the
  // caller's own instance: 0x200 and 0x400 give 0x600. A player found in no instance gets the
  // process-wide mask alone.
  if (c.selector == 364) {
    uint32_t mask = ClientObject::ExceptionMask();
    for (ClientObject* i = ClientObject::Instances(); i; i = i->next()) {
      if (i->GetPlatformPlayer() == c.player) {
        mask |= i->privileges();
        break;
      }
    }
    c.ResultUnsigned(mask);
    return;
  }
  if (!c.Master()) return;
  if (c.selector <= 361) {
    ClientObject* slave = RunningSlave();
    if (!slave) {
      DorvikDebug::Print("%s:%d - no client\n", kSource, __LINE__);
      return;
    }
    if (c.argc() < 1) return;
    const uint32_t bits = static_cast<uint32_t>(c.Integer(0));
    // 360 adds the given bits and 361 takes them away, leaving the others alone: 0x600 without
    // 0x200 leaves 0x400.
    slave->setPrivileges(c.selector == 360 ? slave->privileges() | bits
                                           : slave->privileges() & ~bits);
    return;
  }
  if (c.argc() < 1) return;
  const uint32_t bits = static_cast<uint32_t>(c.Integer(0));
  const uint32_t mask = ClientObject::ExceptionMask();
  // 362 adds and 363 removes, but in the mask of the whole process, which 364 reports to each
  // caller.
  ClientObject::process().SetExceptionMask(c.selector == 362 ? mask | bits : mask & ~bits);
}

void CrossDomain(const Call& c) {
  // 73 and 74 read and set one value for the whole process and belong to the master. 70 to 72 work
  // on the caller's own instance.
  if (c.selector >= 73) {
    if (c.selector == 73) {
      if (!c.Master()) return;
      const int value = ClientObject::process().CrossDomainValue();
      if (DebugBits() & kDebugInstanceCalls) {
        DorvikDebug::Print("ASnative(5,%d) getting g_ccdae = %c\n", static_cast<int>(c.selector),
                           value ? 'Y' : 'n');
      }
      // 74 stores the integer as given but 73 answers with a boolean, so a stored 5 reads back as
      // true.
      c.ResultBoolean(value != 0);
      return;
    }
    // A caller that is not the master and a wrong argument count share this log line, which shows
    // only the count.
    if (!c.Master() || c.argc() != 1) {
      DorvikDebug::Print("ASnative(5,%d) numArgs==%d\n", static_cast<int>(c.selector),
                         static_cast<int>(c.argc()));
      return;
    }
    // The old value is kept for the log line alone.
    const int was = ClientObject::process().CrossDomainValue();
    const int32_t value = c.Integer(0);
    ClientObject::process().SetCrossDomainValue(value);
    if (DebugBits() & kDebugInstanceCalls) {
      DorvikDebug::Print("ASnative(5,%d) setting g_ccdae = %c (was %d)\n",
                         static_cast<int>(c.selector), value ? 'Y' : 'n', was);
    }
    return;
  }
  ClientObject* own = Own(c);
  if (!own) return;
  switch (c.selector) {
    case 70: {
      const bool possible = own->CanChangeCrossDomain() != 0;
      DorvikDebug::Print("ASnative(5,%d) 0x%08lx query change possible returns %c\n",
                         static_cast<int>(c.selector), Addr(own), possible ? 'T' : 'f');
      c.ResultBoolean(possible);
      return;
    }
    case 71: {
      const bool allowed = own->GetCrossDomainSecurity() != 0;
      DorvikDebug::Print("ASnative(5,%d) 0x%08lx query cdsse = %c\n", static_cast<int>(c.selector),
                         Addr(own), allowed ? 'T' : 'f');
      c.ResultBoolean(allowed);
      return;
    }
    default: {  // 72
      // Answering every policy file for the instance is its own code's
      // choice.
      if (!c.Trusted() || c.argc() != 1) return;
      const int32_t flag = c.Integer(0);
      // Being trusted is not enough: the instance must also still allow the change, which a script
      // can ask beforehand with 70.
      if (!own->CanChangeCrossDomain()) {
        DorvikDebug::PrintLevel(kDebugWarning, "ASnative(5,%d) error: change not allowed\n",
                                static_cast<int>(c.selector));
        return;
      }
      DorvikDebug::Print("ASnative(5,%d) 0x%08lx setting cdsce=%d\n", static_cast<int>(c.selector),
                         Addr(own), flag != 0);
      own->SetCrossDomainSecurity(flag != 0);
      return;
    }
  }
}

void InputRouting(const Call& c) {
  // Asked before the argument count is looked at, so a read goes through the check as well, though
  // the answer matters only for a write.
  const bool allowed = c.Privileged(kDisplayBit);
  if (c.argc() == 0) {
    // Read even after a refusal.
    c.ResultSigned(static_cast<int32_t>(ClientObject::process().InputRouteMask()));
    return;
  }
  if (!allowed || c.argc() != 1) return;
  const unsigned bits = static_cast<unsigned>(c.Integer(0));
  // The bits are stored without masking; unknown ones are kept and show up in the hexadecimal part
  // of the log line.
  ClientObject::process().SetInputRouteMask(bits);
  DorvikDebug::Print("Setting input event routing to %s (%x)\n", RouteName(bits), bits);
}

// The three selectors differ in gate and target: 118 is for trusted code and its own instance, 119
// for the master and its slave, and 220 for holders of the display privilege and the master
// instance.
void DisplayUpdates(const Call& c) {
  ClientObject* target = nullptr;
  switch (c.selector) {
    case 118:
      if (!c.Trusted()) return;
      target = Own(c);
      if (!target) {
        DorvikDebug::PrintLevel(kDebugError, "%s:%d - Could not get client instance\n", kSource,
                                __LINE__);
        return;
      }
      break;
    case 119:
      if (!c.Master()) return;
      target = RunningSlave();
      if (!target) {
        DorvikDebug::PrintLevel(kDebugError, "%s:%d - Could not get client instance\n", kSource,
                                __LINE__);
        return;
      }
      break;
    default:  // 220
      if (!c.Privileged(kDisplayBit)) return;
      target = ClientObject::GetMaster();
      if (!target) {
        DorvikDebug::PrintLevel(kDebugError, "%s:%d - Could not get master instance\n", kSource,
                                __LINE__);
        return;
      }
      break;
  }
  // Checked after the target is found, so an absent instance is logged even when the argument
  // count is wrong.
  if (c.argc() != 1) return;
  HoldOrResume(target, c.Integer(0));
}

}  // namespace

bool InstanceCall(const Call& c) {
  switch (c.selector) {
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
      CrossDomain(c);
      return true;
    case 80:
      SetSlaveVar(c);
      return true;
    case 81:
      GetSlaveVar(c);
      return true;
    case 82:
      InputRouting(c);
      return true;
    case 83:
      SwitchDisplay(c);
      return true;
    case 84:
      StartSlave(c);
      return true;
    case 85:
      StopSlave(c);
      return true;
    case 86:
      PauseResume(c);
      return true;
    case 87: {
      // MasterCaller stands here instead of the plain master gate, so a call from another player
      // leaves the mismatch line. With no running slave the answer is -1.
      if (!MasterCaller(c)) return true;
      ClientObject* slave = RunningSlave();
      if (!slave) DorvikDebug::Print("Error: unable to get slave\n");
      c.ResultSigned(slave ? slave->id() : -1);
      return true;
    }
    case 88: {
      ClientObject* own = Own(c);
      if (!own || !own->display()) {
        DorvikDebug::Print("kGetCurrentDisplay: unable to get player instance\n");
        return true;
      }
      c.ResultSigned(own->display()->frameBufferIndex());
      return true;
    }
    case 89:
      if (c.Master()) c.ResultSigned(ClientObject::process().GlobalLoadStatus());
      return true;
    case 118:
    case 119:
    case 220:
      DisplayUpdates(c);
      return true;
    case 330:
    case 331:
    case 332:
      OfferMouse(c);
      return true;
    case 360:
    case 361:
    case 362:
    case 363:
    case 364:
      Privileges(c);
      return true;
    case 370:
    case 371:
    case 372:
    case 373:
      Transform(c);
      return true;
    case 380:
    case 381:
    case 382:
    case 383:
    case 387:
      MasterOrSlaveCall(c);
      return true;
    case 384:
    case 385:
      FillFrameBuffer(c);
      return true;
    // Kept apart from its neighbours because it asks for the display privilege and not for the
    // master gate.
    case 386:
      DisplayRectangle(c);
      return true;
    default:
      return false;
  }
}

}  // namespace device_natives
