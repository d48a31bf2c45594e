// Whether a device operation is available to the asking instance: some are
// open to every movie, the others are the master's, or a slave's when it
// holds the operation's capability bit (granted by the master, or opened to
// all by PrivilegedCallExceptions).
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/host_options.h"

namespace {

// Each name between colons, searched as text.
const char kOpenOperations[] =
    ":getrawx:getrawy:getbend:getlight:getbend:getpower:getspeakermute:setspeakermute:getlcdmute:getlcdbrightness:"
    "getbrightness:setbrightness:getbrightnessthreshold:setbrightnessthreshold:getbent:getbendthreshold:"
    "setbendthreshold:getbendaverage:getheadphonein:getbtpower:getpowersource:fscommand2:gettouchclick:"
    "getaccelvalue:cansecurity:getsecurity:setsecurity:getcurrentdisplay:getkeyboardavailable:"
    "probekeyboardavailable:enablekeyboardevents:popkeycode:getoverlayvisibility:getoverlayblendingenabled:"
    "getoverlaychromablendingenabled:getoverlaychromablendcolor:secondsbeforerestart:cryptobase64encode:"
    "cryptobase64decode:cryptomd5sum:cryptoblowfishencrypt:cryptoblowfishdecrypt:gestalt:getmousebtnstate:"
    "popmouseevent:getgamepadbtnstate:popgamepadevent:getkeyeventoffermask:setkeyeventoffermask:gettimezone:"
    "getscreenwidth:getscreenheight:getcnplatform:getusingtsdev:gettscalibrationpath:getbitmapsmoothing:"
    "setbitmapsmoothing:getenvironmentvar:enableupdates:";

}  // namespace

// The privileged operations and the capability bits a slave needs (0: the
// master's alone).
const PrivilegedOperation kPrivilegedOperations[] = {
    {"setcalibration", 0},
    {"writecalibration", 0},
    {"setlcdmute", 0},
    {"settouchclick", 0},
    {"getsecurityenabled", 0},
    {"setsecurityenabled", 0},
    {"setslavevar", 0},
    {"getslavevar", 0},
    {"routeuievents", 0},
    {"startslave", 0},
    {"stopslave", 0},
    {"pauseresumeslave", 0},
    {"getdefaultslaveinstance", 0},
    {"getslaveloadstate", 0},
    {"restartopportunity", 0},
    {"getaudioplayerpid", 0},
    {"stopaudioplayer", 0},
    {"zorbeqispipeopen", 0},
    {"zorbeqterminate", 0},
    {"zorbeqstart", 0},
    {"zorbeqrestart", 0},
    {"alsagetmute", 0},
    {"alsasetmute", 0},
    {"getlibcurlconnecttimeout", 0},
    {"setlibcurlconnecttimeout", 0},
    {"getlibcurltimeout", 0},
    {"setlibcurltimeout", 0},
    {"fwdmousedown", 0},
    {"fwdmousemove", 0},
    {"fwdmouseup", 0},
    {"enableclientupdates", 0},
    {"grantprivileges", 0},
    {"revokeprivileges", 0},
    {"grantglobalprivileges", 0},
    {"revokeglobalprivileges", 0},
    {"alsagetvolume", 0x1},
    {"alsasetvolume", 0x1},
    {"alsagetpan", 0x1},
    {"alsasetpan", 0x1},
    {"getaudioplayerstate", 0x2},
    {"pauseaudioplayer", 0x2},
    {"resumeaudioplayer", 0x2},
    {"getaudioplayersongattributes", 0x2},
    {"zorbeqplay", 0x2},
    {"zorbeqplaynext", 0x2},
    {"zorbeqoptionsongloop", 0x2},
    {"zorbeqnext", 0x2},
    {"zorbeqprev", 0x2},
    {"zorbeqplaylist", 0x2},
    {"zorbeqresetplaylist", 0x2},
    {"zorbeqplaynow", 0x2},
    {"setlcdbrightness", 0x4},
    {"poweroff", 0x8},
    {"getfilecontents", 0x10},
    {"setfilecontents", 0x20},
    {"backtick", 0x40},
    {"fileexists", 0x80},
    {"getfilesize", 0x80},
    {"getdirentry", 0x80},
    {"unlinkfile", 0x100},
    {"cachecontrolflush", 0x200},
    {"cachecontrolselectflush", 0x200},
    {"cachecontrolsetdefault", 0x200},
    {"switchdisplay", 0x400},
    {"setoverlayvisibility", 0x400},
    {"setoverlayblendingenabled", 0x400},
    {"enablemasterupdates", 0x400},
    {"resettransform", 0x400},
    {"addrotation", 0x400},
    {"addscale", 0x400},
    {"addtranslate", 0x400},
    {"setoverlaychromablendingenabled", 0x800},
    {"setoverlaychromablendcolor", 0x800},
    {"pausemediaplayer", 0x1000},
    {"resumemediaplayer", 0x1000},
    {"stopmediaplayer", 0x1000},
    {"forcerestart", 0x2000},
    {"setsystemtime", 0x4000},
    {"settimezone", 0x4000},
    {"pipedaemon", 0x8000},
    {"pipeopen", 0x8000},
    {"pipesetinput", 0x8000},
    {"piperead", 0x8000},
    {"pipewrite", 0x8000},
    {"pipeclose", 0x8000},
};
// Taken from the table itself, so adding or removing a row needs no change here. Gestalt does not
// use it, as it walks the array directly.
const int kPrivilegedOperationCount = static_cast<int>(sizeof kPrivilegedOperations / sizeof kPrivilegedOperations[0]);

// Changes the text in place and accepts null. The cast to unsigned char matters because tolower is
// undefined for negative values, which a plain char may hold for bytes above 127.
void StringToLower(char* text) {
  for (; text && *text; ++text) *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

// Returns 1 when the operation is available to the instance and 0 otherwise. It only answers the
// question and changes no privileges. The open list is tried first, then the privileged table; a
// name in neither gets 0. With a null instance, only open operations and those covered by the
// exception mask are available.
int ClientObject::Gestalt(const ClientObject* instance, const char* name) {
  if (!name) name = "";
  char key[255];
  // The colons make the search match whole names: ":getbend:" is not found inside
  // ":getbendaverage:". The buffer fits exactly, with 252 characters, two colons and the closing
  // zero making 255. An empty name becomes "::", which does not occur in the list.
  snprintf(key, sizeof key, ":%.252s:", name);
  // The list is written in lower case and strstr is case-sensitive, so "getBent" is found only
  // after this step. Entries added to the list must be lower case too.
  StringToLower(key);
  if (strstr(kOpenOperations, key)) return 1;
  for (const PrivilegedOperation& op : kPrivilegedOperations) {
    // Compares the full name as given, ignoring case, so the lowered and possibly shortened key is
    // not needed here. The first row that matches decides the answer.
    if (strcasecmp(op.name, name) != 0) continue;
    // The master passes before any bits are looked at, which is what makes the rows with 0
    // available to it.
    if (instance && instance->IsMaster()) return 1;
    // A bit counts whether it was granted to this instance or opened to all through the exception
    // mask.
    const uint32_t held = ExceptionMask() | (instance ? instance->m_privileges : 0);
    // A row with 0 can never pass this test, so it stays the master's. For "alsasetvolume", which
    // needs 0x1, a slave holding 0x3 gets 1, while one holding only 0x2 gets 0 unless the
    // exception mask supplies the bit.
    if (held & op.bits) return 1;
    DorvikDebug::Print("ClientObject::Gestalt(%s) unsupported\n", name);
    return 0;
  }
  DorvikDebug::Print("ClientObject::Gestalt(%s) not supported\n", name);
  return 0;
}
