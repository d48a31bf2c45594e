// The system-interface functions that work for a player instance, called by
// the engines of real master and slave instances: the frame pace, key input,
// error notification (which ends the slave or the program), and the text
// conversions, the engine's own through the port's text table among them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dorvik/device/keyboard_object.h"
#include "dorvik/system_interface/si_object.h"
#include "player/host/host_call.h"
#include "player/host/host_text.h"
#include "player/host/platform_player.h"
#include "tests/dorvik/client_fixture.h"

namespace {

// The start of a notification line: the handle without padding.
std::string Head(const void* handle) {
  // Sixty-four bytes leave room to spare: the fixed text takes 20 characters and a 64-bit handle
  // at most 16 hex digits, so 36 and the terminator.
  char head[64];
  // The stranger's handle comes out here as 0x7a10, while other log lines pad it to 0x00007a10, so
  // this prefix can't be built from the padded form.
  snprintf(head, sizeof head, "SI_NotifyError(0x%lx): ", reinterpret_cast<unsigned long>(handle));
  return head;
}


using SiInstance = ClientTest;

// Two instances live side by side so that an interval landing on the wrong one would show. The
// slave is paced through the engine's call-out, then an unknown handle is tried directly, which
// must leave both intervals as they were.
TEST_F(SiInstance, TheFrameIntervalPacesTheInstanceOfTheHandle) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  // Drops the lines written while the instances were made, because the comparison further down is
  // of the whole log.
  Log();
  // The engine's call-out of the slave's player reaches the slave only.
  CallSI_SetFrameInterval(slave->GetPlatformPlayer(), 40);
  EXPECT_EQ(40, slave->frameInterval());
  EXPECT_EQ(ClientObject::kDefaultFrameInterval, master->frameInterval());
  EXPECT_EQ("ClientObject::SetCurrentFrameInterval(40) changing from 83ms for instance 0x" +
                Hex(slave) + "\n",
            Log());

  SI_Object::SI_SetFrameInterval(Stranger(), 20);
  const std::string log = Log();
  // Position 0 means the log starts with the failed lookup. The comparison ends at the colon, so
  // whatever follows the source file's name is left open.
  EXPECT_EQ(0u, log.find("ClientObject::ForPlayer() player not found 0x7a10\n"
                         "ForPlayer(00007a10) failed at si_object_core.cpp:"))
      << log;
  EXPECT_EQ(40, slave->frameInterval());
  EXPECT_EQ(ClientObject::kDefaultFrameInterval, master->frameInterval());
}

// The same function is taken through three outcomes: no instance, an instance without a keyboard,
// and an instance with one. The request line comes first in each, so it is logged before the
// lookup and before the keyboard check.
TEST_F(SiInstance, KeyInputLogsTheRequestAndNeedsAKeyboard) {
  ClientObject* master = Make(true);
  Log();
  // The record's length counts UTF-16 units, not bytes: "name" is 4 units long although it takes 8
  // bytes, and the zero unit is not counted.
  const uint16_t wide[] = {'n', 'a', 'm', 'e', 0};
  const EI_Text field = {"abc", kTextCodePage, 3};
  const EI_Text second = {wide, kTextUTF16, 4};
  // Longer than its record says: only the length is shown.
  const EI_Text cut = {"abcdef", kTextCodePage, 2};

  // A null second text is printed as (null) rather than followed. The maximum is shown in decimal
  // and the last argument in hex, hence 12 and ffff.
  SI_Object::SI_GetKeyInput(Stranger(), &field, nullptr, 12, 0xFFFF);
  EXPECT_EQ(
      "SI_GetKeyInput(0x00007a10,abc,(null),12,ffff)\n"
      "ClientObject::ForPlayer() player not found 0x7a10\n"
      "SI_Object::SI_GetKeyInput(0x00007a10) failed to get client object\n",
      Log());

  // Every instance has its keyboard object; what it needs is a keyboard.
  const std::string h = Hex(master->handle());
  ASSERT_NE(nullptr, KeyboardObject::ForPlayer(master->handle()));
  SI_Object::SI_GetKeyInput(master->handle(), &cut, &second, -1, 3);
  EXPECT_EQ("SI_GetKeyInput(0x" + h + ",ab,name,-1,3)\n" +
                "SI_Object::SI_GetKeyInput() - no keyboard attached, ignoring request\n",
            Log());
  // The dropped request must leave no half-started capture behind, or the later check for an
  // active one would prove nothing.
  EXPECT_FALSE(master->input().captureActive());

  // With one, the request goes on to the text capture.
  ASSERT_TRUE(root_.MakeFifo("/dev/input/event2"));
  // A FIFO under the private root takes the place of the event device, so the rest of the test
  // needs no real keyboard.
  KeyboardObject::SetKbdEventInterface("/dev/input/event2");
  SI_Object::SI_GetKeyInput(master->handle(), &cut, &second, -1, 3);
  // The request line still shows the maximum of -1 as it was passed, while the capture starts with
  // 127 in its place.
  EXPECT_EQ("SI_GetKeyInput(0x" + h + ",ab,name,-1,3)\n" +
                "ClientObject::StartTextCapture(ab) max=127\n",
            Log());
  EXPECT_TRUE(master->input().captureActive());
}

// ---- Error notification ----

class SiErrors : public ClientTest {
 protected:
  enum Who { kMaster, kSlave, kNobody };
  // The handle is looked up when it is needed, since the instances are made anew for each case of
  // the fatal test. Asking for kSlave needs a slave to exist, as the pointer is followed without a
  // check.
  ZQ_Object* HandleOf(Who who) const {
    return who == kMaster ? master->handle() : who == kSlave ? slave->handle() : Stranger();
  }

  ClientObject* master = nullptr;
  ClientObject* slave = nullptr;
};

// Who is at fault decides the outcome: a slave is ended alone and the program goes on, while a
// fault of the master, or of a handle that belongs to nobody, asks the program to end.
TEST_F(SiErrors, FatalErrorsEndTheSlaveOrTheProgram) {
  // In the expected lines the master is instance 1, the slave instance 5, and an unknown handle
  // counts as instance -1.
  const struct Case {
    const char* name;
    bool with_slave;
    Who who;
    int32_t code;
    bool exit;          // the program is asked to end
    bool slave_ended;   // the slave is marked for deletion
    const char* line;   // the error line, after the handle where it has one
  } cases[] = {
      {"stuck slave", true, kSlave, 4, false, true, "Error 4 (EI_ActionScriptStuckError)\n"},
      {"out of memory in the slave", true, kSlave, 1, false, true,
       "Error 1 (EI_OutOfMemoryError)\n"},
      {"stuck master", true, kMaster, 4, true, false,
       "SI_NotifyError: FATAL ERROR - Terminating player on error 4 (EI_ActionScriptStuckError), "
       "faulting instance 1 is not slave instance\n"},
      {"corrupt movie, master alone", false, kMaster, 3, true, false,
       "SI_NotifyError: FATAL ERROR - Terminating player on error 3 (EI_CorruptSWFDataError), "
       "faulting instance 1 is not slave instance\n"},
      {"stack limit of no instance", true, kNobody, 2, true, false,
       "SI_NotifyError: FATAL ERROR - Terminating player on error 2 (EI_StackLimitReachedError), "
       "faulting instance -1 is not slave instance\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (ClientObject* i = ClientObject::Instances()) delete i;
    // The quit request and the load status belong to the process and outlive the deleted
    // instances. Without the resets, a case that ended the program would make the next slave case
    // fail.
    ClientObject::process().ResetForTest();
    ClientObject::ResetInstanceListForTest();
    // A known status before the error lets the checks below tell a change to kLoadFatalError from
    // a status left alone.
    ClientObject::process().SetGlobalLoadStatus(ClientObject::kLoadHandedOver);
    master = Make(true);
    slave = c.with_slave ? Make(false) : nullptr;
    Log();

    SI_Object::SI_NotifyError(HandleOf(c.who), c.code);
    const std::string log = Log();
    EXPECT_EQ(c.exit, ClientObject::process().QuitRequested());
    EXPECT_FALSE(ClientObject::process().RestartRequested()) << "never a restart";
    // The master is not marked for deletion even when it is the faulty one; its end comes through
    // the quit request.
    EXPECT_FALSE(master->deletePending());
    if (slave) {
      EXPECT_EQ(c.slave_ended, slave->deletePending());
    }
    // For a slave the whole log is compared, which also proves that no termination line for the
    // program was written.
    if (c.slave_ended) {
      // The error also goes to the movies as a soft event.
      EXPECT_EQ(Head(slave->handle()) + c.line + "SI_NotifyError: terminating slave instance 5\n" +
                    "ClientObject::ProcessSoftEvents() - 1 events processed\n",
                log);
      EXPECT_EQ(ClientObject::kLoadFatalError, ClientObject::process().GlobalLoadStatus());
    } else {
      // The line for the program's end carries no handle, so it is searched for without the usual
      // prefix.
      EXPECT_TRUE(Contains(log, c.line)) << log;
      EXPECT_EQ(ClientObject::kLoadHandedOver, ClientObject::process().GlobalLoadStatus());
    }
  }
}

TEST_F(SiErrors, OtherCodesAreReportedAndPlayOn) {
  master = Make(true);
  slave = Make(false);
  ClientObject::process().SetGlobalLoadStatus(ClientObject::kLoadHandedOver);
  // A code outside the range borrows a name 12 away: 16 is printed with the name of 4, and -1 with
  // that of 11. The decision goes by the code and not by the name, so 16 ends nothing although 4
  // is fatal.
  const struct Case {
    Who who;
    int32_t code;
    const char* named;
  } cases[] = {
      {kMaster, 0, "Error 0 (EI_NoError)\n"},
      {kSlave, 6, "Error 6 (EI_BadImageDataError)\n"},
      {kMaster, 11, "Error 11 (EI_NetworkMemoryError)\n"},
      {kMaster, 12, "Error 12 (EI_DisplayBufferError)\n"},
      {kSlave, 13, "Error 13 (EI_NoSuchFrameError)\n"},
      {kNobody, 13, "Error 13 (EI_NoSuchFrameError)\n"},
      {kMaster, 15, "Error 15 (EI_ActionScript3Error)\n"},
      {kSlave, 16, "Error 16 (EI_ActionScriptStuckError) (OUT OF RANGE)\n"},
      {kMaster, -1, "Error -1 (EI_NetworkMemoryError) (OUT OF RANGE)\n"},
  };
  // Both instances stay alive through the whole table, so one wrongly ended by a code would fail
  // the cases after it as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Log();
    SI_Object::SI_NotifyError(HandleOf(c.who), c.code);
    const std::string log = Log();
    EXPECT_TRUE(Contains(log, Head(HandleOf(c.who)) + c.named)) << log;
    EXPECT_FALSE(ClientObject::process().QuitRequested());
    EXPECT_FALSE(master->deletePending());
    EXPECT_FALSE(slave->deletePending());
    EXPECT_EQ(ClientObject::kLoadHandedOver, ClientObject::process().GlobalLoadStatus());
  }
}

// The errors come in through the engine's call-out instead of a direct call. The slave goes first,
// because the quit request must still be unset after its error and the master's error sets it.
TEST_F(SiErrors, TheEnginesReportReachesThePort) {
  master = Make(true);
  slave = Make(false);
  CallSI_NotifyError(slave->GetPlatformPlayer(), 4);
  EXPECT_TRUE(slave->deletePending());
  EXPECT_FALSE(ClientObject::process().QuitRequested());
  CallSI_NotifyError(master->GetPlatformPlayer(), 4);
  EXPECT_TRUE(ClientObject::process().QuitRequested());
}

// The text is built from the flag and the code alone, so no instance or fixture is needed. The
// first argument after the size chooses between asfatalerror and aserror.
TEST(SiErrorEvents, TheLoadStatusEventsCarryTheCode) {
  char text[SI_Object::kErrorEventMax];
  EXPECT_STREQ("<event type=\"WidgetLoadStatus\" value=\"asfatalerror\" comment=\"4\"/>",
               SI_Object::ErrorEventText(text, sizeof text, true, 4));
  EXPECT_STREQ("<event type=\"WidgetLoadStatus\" value=\"aserror\" comment=\"13\"/>",
               SI_Object::ErrorEventText(text, sizeof text, false, 13));
  // The longest code still fits.
  EXPECT_STREQ("<event type=\"WidgetLoadStatus\" value=\"asfatalerror\" comment=\"-2147483648\"/>",
               SI_Object::ErrorEventText(text, sizeof text, true, INT32_MIN));
}

// ---- Text ----

TEST_F(SiInstance, TextConversionsFailSoftlyWithoutTextOrSetter) {
  const uint16_t wide[] = {'h', 'i', 0};
  EXPECT_EQ(0, SI_Object::SI_ConvertCStringToUTF16String(Stranger(), nullptr, nullptr));
  EXPECT_EQ(0, SI_Object::SI_ConvertCStringToUTF16String(Stranger(), "hi", nullptr));
  // This direction fails silently for a missing text and for a missing setter, whereas the
  // opposite direction below logs a line for each.
  EXPECT_EQ("", Log());
  EXPECT_EQ(0, SI_Object::SI_ConvertUTF16StringToCString(Stranger(), nullptr, nullptr));
  EXPECT_EQ("SI_Object::SI_ConvertUTF16StringToCString() failed\n", Log());
  EXPECT_EQ(0, SI_Object::SI_ConvertUTF16StringToCString(Stranger(), wide, nullptr));
  EXPECT_TRUE(Contains(Log(), "SI_Object::SI_ConvertUTF16StringToCString() failed to set return "
                              "value for "));
}

TEST_F(SiInstance, TheEnginesTextConversionsGoThroughThePortsTextTable) {
  ClientObject* master = Make(true);
  PlatformPlayer* player = master->GetPlatformPlayer();
  Allocator* allocator = player->HeapAllocator();
  // Copies the units up to the zero unit before giving the block back to the allocator it came
  // from. A failed conversion yields an empty vector, which fails the comparison instead of
  // crashing.
  auto wide = [&](const char* text) {
    std::vector<uint16_t> out;
    void* units = ConvertTextEncoding(player, allocator, text, kTextCodePage, kTextUTF16);
    for (const uint16_t* u = static_cast<const uint16_t*>(units); u && *u; ++u) out.push_back(*u);
    if (units) allocator->Free(units);
    return out;
  };
  // The code page is 8-bit: each byte one unit, unless the port assumes
  // UTF-8.
  EXPECT_EQ(wide("caf\xE9"), (std::vector<uint16_t>{'c', 'a', 'f', 0xE9}));
  // With the option set, the two bytes C3 A9 are read as one UTF-8 character and give the single
  // unit E9.
  options_->assumeUTF8 = 1;
  EXPECT_EQ(wide("caf\xC3\xA9"), (std::vector<uint16_t>{'c', 'a', 'f', 0xE9}));

  // Back to the code page: the low bytes, up to U+0100.
  const uint16_t units[] = {'h', 0xE9, 0x100, 'x', 0};
  // The unit 0x100 has a low byte of 0, which ends the C string, so the x behind it is not seen.
  // The UTF-8 option is still set here, yet E9 comes back as one byte: it does not change this
  // direction.
  char* narrow = static_cast<char*>(
      ConvertTextEncoding(player, allocator, units, kTextUTF16, kTextCodePage));
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "h\xE9");
  allocator->Free(narrow);
}

}  // namespace
