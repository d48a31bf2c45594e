// Media-player selectors: the media daemon's pid, state and properties, the
// link's controls (master only) and the playback commands (privilege bit
// 0x2). Texts of the arguments are the script allocator's and go back after
// the call; a type not given is passed as none and written as "*".
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/device/device_natives.h"
#include "dorvik/device/zorbeq_object.h"
#include "dorvik/files/device_root.h"
#include "dorvik/files/state_file.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"

namespace device_natives {

namespace {

constexpr uint32_t kMediaBit = 0x2;
constexpr uint32_t kDebugMediaCalls = 1;
constexpr char kPropertiesFile[] = "/var/run/zorbeq.properties";
// The properties are the daemon's short text; more than this is not read.
constexpr size_t kMaxProperties = 64 * 1024;

// The daemon's properties text, or null (a tracked block: DV_FREE).
char* ReadProperties() {
  // On success the caller owns the block and must free it. The extra byte is part of the room
  // given to ReadStateFile.
  char* text = static_cast<char*>(DV_MALLOC(kMaxProperties + 1));
  if (!text) return nullptr;
  // Any result other than a full read releases the block here, so a caller sees either usable text
  // or null.
  if (ReadStateFile(kPropertiesFile, text, kMaxProperties + 1, nullptr, "MediaPlayer properties") != kStateFileRead) {
    DV_FREE(text);
    return nullptr;
  }
  return text;
}

// The url commands share a shape: url and optional type, one trace line.
void UrlCommand(const Call& c, const char* missing, const char* trace,
                int (*send)(const char*, const char*)) {
  // With no url there is nothing to send: only the command's own message is printed. For play that
  // text is empty, because selector 144 deals with a call without arguments before it comes here.
  if (c.argc() < 1) {
    DorvikDebug::Print("%s\n", missing);
    return;
  }
  // Both texts are taken before the trace so that it can show them; a missing type stays null all
  // the way to the send function.
  char* url = c.Text(0);
  char* type = c.argc() > 1 ? c.Text(1) : nullptr;
  if (DebugBits() & kDebugMediaCalls) {
    DorvikDebug::Print("ASnative(5,%d) %s(%s,%s)\n", static_cast<int>(c.selector), trace,
                       url ? url : "(null)", type ? type : "(null)");
  }
  // A url that gave no text sends nothing, but both texts still go back below.
  if (url) send(url, type);
  c.FreeText(url);
  c.FreeText(type);
}

// Selector 149: the first argument is every entry's type, the urls follow.
void Playlist(const Call& c) {
  // The smallest valid call has two arguments, the shared type and one url.
  if (c.argc() < 2) {
    DorvikDebug::Print("ZorbeqPlaylist: required argument(s) missing\n");
    return;
  }
  // Four arguments mean three urls: arguments 1 to 3 fill slots 0 to 2.
  const int count = c.argc() - 1;
  char** urls = static_cast<char**>(DV_CALLOC(static_cast<size_t>(count), sizeof(char*)));
  const char** types =
      static_cast<const char**>(DV_CALLOC(static_cast<size_t>(count), sizeof(char*)));
  char* type = c.Text(0);
  // If either array could not be had, nothing is read or sent, and the releases below still run
  // for whatever was allocated.
  if (urls && types) {
    for (int i = 0; i < count; ++i) {
      urls[i] = c.Text(i + 1);
      // Each slot points at the same type text, so it is freed once after the loop and not per
      // entry.
      types[i] = type;
    }
    ZorbeqObject::Playlist(count, urls, types);
    // The url texts go back as soon as the call returns; the pointers in both arrays are good only
    // during it.
    for (int i = 0; i < count; ++i) c.FreeText(urls[i]);
  }
  c.FreeText(type);
  DV_FREE(urls);
  DV_FREE(types);
}

void Trace(const Call& c, const char* what) {
  if (DebugBits() & kDebugMediaCalls)
    DorvikDebug::Print("ASnative(5,%d) %s\n", static_cast<int>(c.selector), what);
}

}  // namespace

// The return value tells whether the selector belongs to this group, not whether the command
// worked. A refused caller or a missing argument still gives true, with no result set.
bool MediaPlayerCall(const Call& c) {
  switch (c.selector) {
    case 130:
      if (c.Master()) c.ResultUnsigned(static_cast<uint32_t>(ClientObject::GetZorbeqPid()));
      return true;
    case 131:
      if (c.Privileged(kMediaBit)) c.ResultSigned(ClientObject::GetZorbeqState());
      return true;
    case 132:
      if (c.Privileged(kMediaBit)) ClientObject::PauseZorbeq();
      return true;
    case 133:
      if (c.Privileged(kMediaBit)) ClientObject::ResumeZorbeq();
      return true;
    case 134:
      if (c.Master()) ClientObject::StopZorbeq(0);
      return true;
    case 135: {
      if (!c.Privileged(kMediaBit)) return true;
      char* text = ReadProperties();
      if (text) c.ResultString(text);
      // Also reached with null when the properties could not be read; the script then gets no
      // result.
      DV_FREE(text);
      return true;
    }
    case 140:
      if (c.Master()) c.ResultUnsigned(ZorbeqObject::IsActive() ? 1 : 0);
      return true;
    case 141:
      if (c.Master()) ZorbeqObject::Quit();
      return true;
    case 142:
      if (c.Master()) ZorbeqObject::StartZorbeq();
      return true;
    case 143:
      if (c.Master()) ZorbeqObject::Restart();
      return true;
    case 144:
      if (!c.Privileged(kMediaBit)) return true;
      // A bare play sends neither url nor type. It has to be caught here, since UrlCommand would
      // treat it as a missing argument and send nothing.
      if (c.argc() == 0) {
        ZorbeqObject::Play(nullptr, nullptr);
        return true;
      }
      UrlCommand(c, "", "play", &ZorbeqObject::Play);
      return true;
    case 145:
      if (c.Privileged(kMediaBit))
        UrlCommand(c, "ZorbeqPlayNext: required argument missing", "playnext",
                   &ZorbeqObject::PlayNext);
      return true;
    case 146:
      if (!c.Privileged(kMediaBit)) return true;
      // Tested after the privilege, so an unprivileged script leaves no message in the log.
      if (c.argc() < 1) {
        DorvikDebug::Print("ZorbeqOptionSongloop: required argument missing\n");
        return true;
      }
      ZorbeqObject::SetSongLoop(c.Integer(0));
      return true;
    case 147:
      if (!c.Privileged(kMediaBit)) return true;
      Trace(c, "next");
      ZorbeqObject::Next();
      return true;
    case 148:
      if (!c.Privileged(kMediaBit)) return true;
      Trace(c, "prev");
      ZorbeqObject::Prev();
      return true;
    case 149:
      if (c.Privileged(kMediaBit)) Playlist(c);
      return true;
    case 150:
      if (c.Privileged(kMediaBit)) ZorbeqObject::ResetPlaylist();
      return true;
    case 151:
      if (c.Privileged(kMediaBit))
        UrlCommand(c, "ZorbeqPlayNow - missing required argument", "playnow",
                   &ZorbeqObject::PlayNow);
      return true;
    case 152: {
      if (!c.Privileged(kMediaBit)) return true;
      if (c.argc() < 1) {
        DorvikDebug::PrintLevel(kDebugError, "ZorbeqSendCmd - missing required argument\n");
        return true;
      }
      char* text = c.Text(0);
      // An argument that gives no text answers -1 without sending a request; otherwise the script
      // gets the request's own result.
      c.ResultSigned(text ? ZorbeqObject::GenericRequest(text) : -1);
      c.FreeText(text);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace device_natives
