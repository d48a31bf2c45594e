// Player instances over a real engine: ids, screen modes, the engine block,
// failed creation, what the engine is told at creation, the instance list
// and its lookups, the privilege checks, the image map, starting a second
// slave, and giving everything back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dorvik/instance/call_ei.h"
#include "dorvik/device/display_object.h"
#include "dorvik/device/image_object.h"
#include "dorvik/device/touchscreen_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/process/memory_object.h"
#include "dorvik/system_interface/port_services.h"
#include "player/host/entry_points.h"
#include "tests/core/movie_contexts.h"
#include "tests/dorvik/client_fixture.h"

namespace {

using ClientObjectTest = ClientTest;

// Ids start at 1 and rise by 4, and a new instance goes to the head of the list, so a walk from
// Instances() meets 9, 5, 1.
TEST_F(ClientObjectTest, InstancesAreNumberedOneFiveNineAndListedNewestFirst) {
  ClientObject* master = Make(true);
  ClientObject* a = Make(false);
  ClientObject* b = Make(false);
  EXPECT_EQ(master->id(), 1);
  EXPECT_EQ(a->id(), 5);
  EXPECT_EQ(b->id(), 9);
  EXPECT_EQ(ClientObject::Instances(), b);
  EXPECT_EQ(b->next(), a);
  EXPECT_EQ(a->next(), master);
  EXPECT_EQ(ClientObject::GetMaster(), master);
  EXPECT_EQ(ClientObject::GetSlave(), b) << "the first non-master of the list";
  Log();
  // Returns the number of instances written, and each row shows the id and then Y for the master
  // or n for a slave.
  EXPECT_EQ(ClientObject::DumpInstances(), 3);
  const std::string dump = Log();
  EXPECT_NE(dump.find("<td align=\"right\">1</td><td>Y</td>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("<td align=\"right\">9</td><td>n</td>"), std::string::npos) << dump;

  // Without its master the list has no cached master; a search finds none.
  delete master;
  EXPECT_EQ(ClientObject::GetMaster(), nullptr);
  EXPECT_EQ(ClientObject::GetMaster(true), nullptr);
  // Deleting the master from the tail leaves the rest of the list as it was, so the newest slave
  // is still the one found.
  EXPECT_EQ(ClientObject::GetSlave(), b);
}

// The two options are compared with each other and not with a fixed value: 0 and 0 give fullscreen
// just as 1 and 1 do.
TEST_F(ClientObjectTest, ScreenModeIsFullscreenOnlyWhenBothFrameBuffersAreOne) {
  struct Case {
    int client_fb;
    int master_fb;
    int mode;
  } cases[] = {{1, 1, ClientObject::kScreenFull},
               {0, 0, ClientObject::kScreenFull},
               {0, 1, ClientObject::kScreenOverlay},
               {1, 0, ClientObject::kScreenOverlay}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.client_fb) + " " + std::to_string(c.master_fb));
    options_->clientFB = c.client_fb;
    options_->masterFB = c.master_fb;
    // The options are set before the instance is made, and it is deleted at the end of the pass so
    // that the next pair meets a fresh master.
    ClientObject* instance = Make(true);
    EXPECT_EQ(instance->screenMode(), c.mode);
    EXPECT_EQ(instance->frameInterval(), 83);
    delete instance;
  }
}

// The sizes are given in units of 1024 bytes, separately for master and slave: 512 becomes 524288
// bytes and 320 becomes 327680.
TEST_F(ClientObjectTest, TheEngineLivesInABlockOfTheInitialSizeAndGetsThePortsFlags) {
  options_->initialMemoryKMaster = 512;
  options_->initialMemoryKClient = 320;
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  EXPECT_EQ(master->memory().engineBlockSize(), 512u * 1024);
  EXPECT_EQ(slave->memory().engineBlockSize(), 320u * 1024);
  for (ClientObject* c : {master, slave}) {
    ASSERT_NE(c->handle(), nullptr);
    EXPECT_EQ(c->handle()->flags, 0x18007FDu);
    EXPECT_EQ(c->handle()->host_context, c) << "the engine's host context is the instance";
    // The handle lies inside the block.
    const char* block = static_cast<const char*>(c->memory().engineBlock());
    // Compared as byte addresses over a half-open range: the first byte of the block counts as
    // inside, the one just past its end does not.
    const char* h = reinterpret_cast<const char*>(c->handle());
    EXPECT_TRUE(h >= block && h < block + c->memory().engineBlockSize());
    EXPECT_NE(c->GetPlatformPlayer(), nullptr);
  }
  const std::string log = Log();
  EXPECT_NE(log.find("ClientObject(1) zqobj=0x"), std::string::npos) << log;
  EXPECT_NE(log.find("asynch load = n"), std::string::npos);
}

// The private heap takes its whole allowance at creation, so used() equals the option at once.
// With blocks of 32768 bytes, 8 of them make 262144 bytes for the master.
TEST_F(ClientObjectTest, TheHeapsFollowTheOptions) {
  options_->maxLocalMemBlocksMaster = 8;
  options_->maxLocalMemBlocksSlave = 12;
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  EXPECT_EQ(master->memory().localHeap()->used(), 8);
  EXPECT_EQ(slave->memory().localHeap()->used(), 12);
  EXPECT_EQ(master->heap()->size(), 8u * 32768);
  EXPECT_TRUE(master->heap()->linked());
  // The AS heap is the engine's: the one the system interface finds.
  EXPECT_EQ(MemoryObject::ForPlayer(master->handle()), master->memory().asHeap());
  // The limit of the AS heap comes from the instance's settings, while the private heap above is
  // sized by the host options.
  EXPECT_EQ(master->memory().asHeap()->limit(), master->settings()->memoryBlocks);
  // The service objects live on the private heap, and the instance is
  // their client.
  EXPECT_TRUE(master->heap()->Manages(master->display()));
  EXPECT_TRUE(master->heap()->Manages(master->touchscreen()));
  EXPECT_EQ(DisplayObject::ForPlayer(master->handle()), master->display());
  // Asked with the slave's handle, so a lookup that simply returned the first or the master's
  // object would fail here.
  EXPECT_EQ(TouchscreenObject::ForPlayer(slave->handle()), slave->touchscreen());
}

// The engine asking for host memory while it is made (the system interface
// then makes the player's AS heap).
void TakeHostMemoryAtCreation(ZQ_Object* handle) {
  // The lookup itself brings the heap into being. The block is freed at once, so the heap is all
  // that this hook leaves behind.
  MemoryObject* heap = MemoryObject::ForPlayer(handle);
  heap->Free(heap->Alloc(1));
}

// Whether the engine took host memory while it was made or not, the
// instance has one AS heap, the engine's.
TEST_F(ClientObjectTest, TheEnginesHostMemoryAndTheInstanceShareOneASHeap) {
  for (bool early : {false, true}) {
    SCOPED_TRACE(early);
    // The hook runs inside the creation of the player, so it has to be set before Make; null turns
    // it off for the first pass.
    ClientObject::SetPlayerCreatedHookForTest(early ? &TakeHostMemoryAtCreation : nullptr);
    ClientObject* c = Make(true);
    int heaps = 0;
    // The list holds the AS heaps of all players, so those of this handle are counted; a second
    // heap made by the instance for the same player would give 2.
    for (MemoryObject* m = MemoryObject::ASHeaps(); m; m = m->next())
      heaps += m->player() == c->handle();
    EXPECT_EQ(heaps, 1);
    EXPECT_EQ(MemoryObject::ForPlayer(c->handle()), c->memory().asHeap());
    delete c;
    // The heap goes with its instance; an entry left here would still name a player that no longer
    // exists.
    EXPECT_EQ(MemoryObject::ASHeaps(), nullptr);
  }
}

// Counts the instances when the process ends.
void ReportInstancesAtExit() {
  // Registered with atexit in the child process, it sees the list as the failed creation left it.
  int n = 0;
  for (ClientObject* c = ClientObject::Instances(); c; c = c->next()) ++n;
  fprintf(stderr, "instances at exit: %d\n", n);
}

TEST_F(ClientObjectTest, AFailedCreationEndsTheProcessBeforeTheInstanceIsListed) {
  // Too small a block for any player.
  options_->initialMemoryKMaster = 64;
  // The death test matches what the child writes to stderr, so the log is sent there. The middle
  // of the pattern accepts any lines between the failure message and the exit report. A count of 0
  // shows that the instance joins the list after its player has been made, so exit handlers never
  // meet a half-made one.
  EXPECT_EXIT(
      {
        DorvikDebug::SetLogFile(stderr);
        atexit(&ReportInstancesAtExit);
        Make(true);
      },
      ::testing::ExitedWithCode(1),
      "ClientObject\\(1\\)::Initialize player creation failed\n(.|\n)*instances at exit: 0");
  // No memory for the block at all.
  options_->initialMemoryKMaster = 1ul << 40;
  // Where long has 64 bits, 2^40 units of 1024 bytes are 2^50 bytes, more than the allocation can
  // supply. This fails earlier than the case above, before any player is attempted, hence the
  // other message.
  EXPECT_EXIT(
      {
        DorvikDebug::SetLogFile(stderr);
        Make(true);
      },
      ::testing::ExitedWithCode(1), "ClientObject::Initialize\\(1\\) - initial memory allocation");
}

// The MIME types the engine is given.
std::vector<std::string> g_image_types;
// Globals, because the recorders are plain function pointers in the engine's table and cannot
// carry a test's local state.
std::vector<std::string> g_video_types;

// Copies each text by its stated length, since an EI_Text carries a length and need not end in a
// null byte. The copies stay valid after the engine call has returned.
std::vector<std::string> Texts(int32_t count, const EI_Text* texts) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(texts[i].encoding, kTextCodePage);
    out.emplace_back(static_cast<const char*>(texts[i].text), texts[i].length);
  }
  return out;
}
// Stands in the engine's table in place of the real entry: it keeps the list and answers 1, and
// nothing is passed on to the engine.
int32_t RecordImageTypes(ZQ_Object*, int32_t count, const EI_Text* texts) {
  g_image_types = Texts(count, texts);
  return 1;
}
int32_t RecordVideoTypes(ZQ_Object*, int32_t count, const EI_Text* texts) {
  g_video_types = Texts(count, texts);
  return 1;
}
// Swaps the two entries as soon as the player exists. The instance announces its types later in
// its own construction, so the recorders are in place in time.
void WatchMimeTypes(ZQ_Object* handle) {
  handle->interface->mime_type->SetImageMimeTypes = &RecordImageTypes;
  handle->interface->mime_type->SetVideoMimeTypes = &RecordVideoTypes;
}

TEST_F(ClientObjectTest, TheEngineIsToldTheImageAndVideoTypesAndTheQuality) {
  // The lists outlive a test, so they are emptied to make sure that what is compared below was
  // recorded here.
  g_image_types.clear();
  g_video_types.clear();
  ClientObject::SetPlayerCreatedHookForTest(&WatchMimeTypes);
  ClientSettings* s = new ClientSettings;
  // Set before the instance is constructed, because the quality is handed to the engine during
  // creation; the last check reads it back from the engine itself.
  s->vorla_quality = 0;
  ClientObject* c = new ClientObject(s);
  EXPECT_EQ(g_image_types, (std::vector<std::string>{"image/jpeg", "image/gif", "image/png"}));
  EXPECT_EQ(g_video_types, (std::vector<std::string>{"video/x-flv"}));
  EXPECT_EQ(CallEI_GetQuality(c->handle()), 0);
}

TEST_F(ClientObjectTest, TheEngineTakesTheDeviceFontNames) {
  // The font names are static and shared by all instances, so they are put back to their defaults
  // before the engine is given them.
  ClientSettings::ResetDeviceFonts();
  ClientObject* c = new ClientObject(new ClientSettings);
  // The engine keeps names handed in its host encoding only.
  EXPECT_STREQ(c->handle()->font_names[0], ClientSettings::DeviceFontSans());
  // The position in the engine's array decides the role: 0 is sans, 1 is serif, 2 is mono.
  EXPECT_STREQ(c->handle()->font_names[1], ClientSettings::DeviceFontSerif());
  EXPECT_STREQ(c->handle()->font_names[2], ClientSettings::DeviceFontMono());
}

// An image that reports its destruction.
class TestImage : public ImageObject {
 public:
  // The image has no pixel data. The list is borrowed and must outlive the image, whose destructor
  // writes the name into it.
  TestImage(std::vector<int>* gone, int name) : ImageObject(nullptr, 0), gone_(gone), name_(name) {}
  ~TestImage() override { gone_->push_back(name_); }

 private:
  std::vector<int>* gone_;
  int name_;
};

// The map owns its images: replacing, removing and deleting the instance each destroy what was
// held. The order of names in gone shows when that happens.
TEST_F(ClientObjectTest, ImagesAreNeverOverwrittenInPlace) {
  ClientObject* c = Make(true);
  std::vector<int> gone;
  TestImage* first = new TestImage(&gone, 1);
  TestImage* second = new TestImage(&gone, 2);
  TestImage* other = new TestImage(&gone, 3);
  EXPECT_EQ(c->AddImage(7, first), 1);
  // Storing the same object again must be refused without destroying it, or the map would be left
  // holding a dead pointer.
  EXPECT_EQ(c->AddImage(7, first), 0) << "the same object again";
  EXPECT_TRUE(gone.empty());
  // From here on first is destroyed and must not be touched; its key now leads to second.
  EXPECT_EQ(c->AddImage(7, second), 1);
  EXPECT_EQ(gone, std::vector<int>{1}) << "the old image went first";
  EXPECT_EQ(c->FindImage(7), second);
  // Key 3 is added after key 7 and still comes to the head.
  EXPECT_EQ(c->AddImage(3, other), 1);
  EXPECT_EQ(c->images()->head()->key, 3u) << "kept in key order";
  c->RemoveImage(7);
  EXPECT_EQ(gone, (std::vector<int>{1, 2}));
  // Removing a key that is not there does nothing; gone stays at two names.
  c->RemoveImage(7);
  EXPECT_EQ(c->FindImage(7), nullptr);
  Log();
  // The instance destroys what it still holds.
  delete c;
  // Only image 3 was still held, which is why the log below gives a count of 1.
  EXPECT_EQ(gone, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(Log().find("~ClientObject() @dorvik/client_object_init:179 - m_images deleted, count=1"),
            std::string::npos);
}

TEST_F(ClientObjectTest, MasterPrivilegeIsTheMastersAndRefusalsLogAsAsked) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  PlatformPlayer* slave_player = slave->GetPlatformPlayer();
  ClientObject* out = nullptr;
  // The instance is reported through the last argument whether the answer is yes or no, so a
  // caller must go by the return value and not by a non-null pointer.
  EXPECT_EQ(ClientObject::CheckMasterPrivilege(master->GetPlatformPlayer(), nullptr, 3, &out), 1);
  EXPECT_EQ(out, master);
  Log();
  // An empty message refuses silently, null chooses the built-in wording, and any other text is a
  // format that receives the number, here 12.
  struct Case {
    const char* message;
    const char* logged;
  } cases[] = {{"", ""},
               {nullptr, "ASnative(5,12) error: privileged operation not allowed!\n"},
               {"no access for %d\n", "no access for 12\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "null");
    out = nullptr;
    EXPECT_EQ(ClientObject::CheckMasterPrivilege(slave_player, c.message, 12, &out), 0);
    EXPECT_EQ(out, slave) << "the caller's own instance";
    EXPECT_EQ(Log(), c.logged);
  }
}

// The engine asks by its handle: the privilege is that handle's instance's,
// and a handle of no instance, or none, is refused as a slave's would be.
TEST_F(ClientObjectTest, TheEnginesPrivilegeQuestionIsAnsweredForTheHandlesOwnInstance) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);  // listed first: the master's lookup passes it
  ASSERT_NE(master->handle(), nullptr);
  ASSERT_NE(slave->handle(), nullptr);
  DorvikPortInterface port;
  // Its address is a valid pointer that matches no instance's handle.
  int stranger = 0;
  struct Case {
    const char* name;
    ZQ_Object* handle;
    int want;
  } cases[] = {{"the master's", master->handle(), 1},
               {"the slave's", slave->handle(), 0},
               {"no instance's", reinterpret_cast<ZQ_Object*>(&stranger), 0},
               {"none", nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log();
    EXPECT_EQ(port.CheckMasterPrivilege(c.handle, "refused %d\n", 7), c.want);
    // The log must hold the refusal alone. For the unknown handle too, the line that ForPlayer
    // writes about a player not found must not appear.
    EXPECT_EQ(Log(), c.want ? "" : "refused 7\n");
  }
}

// Any one of three grants is enough: the bit in the host's exception mask, the bit in the
// instance's own mask, or being the master.
TEST_F(ClientObjectTest, CapabilitiesComeFromTheExceptionMaskTheInstanceOrTheMaster) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  PlatformPlayer* p = slave->GetPlatformPlayer();
  // The slave starts without the bit. The empty message keeps CheckPrivilege quiet, while
  // IsOperationAllowed takes no message and logs a line of its own.
  EXPECT_EQ(ClientObject::CheckPrivilege(0x10, p, "", 0), 0);
  EXPECT_EQ(ClientObject::IsOperationAllowed(0x10, slave), 0);
  EXPECT_NE(Log().find("dorvik/client_object_static:1573 - operation not allowed"),
            std::string::npos);
  // 0x30 is 0x20 and 0x10 together, so a request for 0x10 passes and one for 0x2000 does not.
  slave->setPrivileges(0x30);
  EXPECT_EQ(ClientObject::CheckPrivilege(0x10, p, "", 0), 1);
  EXPECT_EQ(ClientObject::IsOperationAllowed(0x10, slave), 1);
  EXPECT_EQ(ClientObject::IsOperationAllowed(0x2000, slave), 0);
  // The exception mask applies whoever asks, so it grants the operation even when no instance is
  // given.
  options_->privilegedCallExceptions = 0x2000;
  EXPECT_EQ(ClientObject::CheckPrivilege(0x2000, p, "", 0), 1);
  EXPECT_EQ(ClientObject::IsOperationAllowed(0x2000, nullptr), 1);
  // Bit 0x4 is not in the exceptions, 0x2000, and was not given to the master, so being the master
  // is what grants it.
  EXPECT_EQ(ClientObject::CheckPrivilege(0x4, master->GetPlatformPlayer(), "", 0), 1);
  EXPECT_EQ(ClientObject::IsOperationAllowed(0x4, master), 1);
}

// Who was asked for: the instance whose grant answered; a refusal with no
// instance to ask is a refusal. Device trust belongs to the code running:
// none (the player's own upkeep), a local trusted movie, the instance's own
// movie or one of its domain; the trust check logs only a message it is given.
TEST_F(ClientObjectTest, GrantsNameTheirInstanceAndTrustIsTheRunningCodes) {
  Make(true);
  ClientObject* slave = Make(false);
  PlatformPlayer* p = slave->GetPlatformPlayer();
  slave->setPrivileges(0x10);
  ClientObject* out = nullptr;
  EXPECT_EQ(ClientObject::CheckPrivilege(0x10, p, "", 0, &out), 1);
  EXPECT_EQ(out, slave);
  Log();
  // The exception mask is not set in this test, so nothing is left that could grant a request
  // without an instance.
  EXPECT_EQ(ClientObject::IsOperationAllowed(0x10, nullptr), 0) << "no instance, no grant";
  EXPECT_NE(Log().find("operation not allowed"), std::string::npos);

  SecurityContext* own = MovieContext(*p, "http://own.example/control.swf", 8);
  SecurityContext* sibling = MovieContext(*p, "http://own.example/other.swf", 8);
  SecurityContext* foreign = MovieContext(*p, "http://foreign.example/m.swf", 8);
  // Another movie of another domain: the log writes a movie's same line
  // once, and each case below looks for its line.
  SecurityContext* foreign_other = MovieContext(*p, "http://foreign.example/other.swf", 8);
  SecurityContext* trusted = MovieContext(*p, "file:///psp/t.swf", 8, kSandboxLocalTrusted);
  ASSERT_TRUE(own && sibling && foreign && foreign_other && trusted);
  // host_movie is what the player holds as its own movie, running is the code on whose behalf the
  // call is made; trust is decided from the pair.
  struct Case {
    const char* name;
    SecurityContext* host_movie;
    SecurityContext* running;
    bool trusted;
  } cases[] = {
      {"no running code", nullptr, nullptr, true},
      {"a local trusted movie", nullptr, trusted, true},
      {"no movie of its own", nullptr, foreign, false},
      {"its own movie", own, own, true},
      {"a movie of its domain", own, sibling, true},
      {"a movie of another domain", own, foreign_other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p->SetHostMovieContext(c.host_movie);
    p->SetCurrentSecurityContext(c.running);
    EXPECT_EQ(ClientObject::CallerTrusted(p), c.trusted);
    EXPECT_EQ(ClientObject::CheckCallerTrusted(p, nullptr, 7), c.trusted ? 1 : 0);
    // Null and empty are both silent here, unlike CheckMasterPrivilege, where null brings out a
    // default message.
    EXPECT_EQ(ClientObject::CheckCallerTrusted(p, "", 7), c.trusted ? 1 : 0);
    EXPECT_EQ(ClientObject::CheckCallerTrusted(p, "untrusted caller %d\n", 7), c.trusted ? 1 : 0);
    EXPECT_EQ(Log(), c.trusted ? "" : "untrusted caller 7\n") << "only the message given";
  }
  // The player is made to let go of both contexts before the test gives up its references at the
  // end.
  p->SetCurrentSecurityContext(nullptr);
  p->SetHostMovieContext(nullptr);
  // A caller that names no player (a download object without one) has no
  // code to trust: its master privilege is refused too.
  EXPECT_FALSE(ClientObject::CallerTrusted(nullptr));
  EXPECT_EQ(ClientObject::CheckCallerTrusted(nullptr, "untrusted caller %d\n", 8), 0);
  EXPECT_EQ(Log(), "untrusted caller 8\n");
  EXPECT_EQ(ClientObject::CheckPrivilege(0x10, nullptr, "", 0), 0);
  for (SecurityContext* c : {own, sibling, foreign, foreign_other, trusted}) SecurityContext::Release(c);
}

// A master's "quit" given by code of another domain passes the command
// gate only with the quit capability, its own or the exceptions'; it then
// meets the settings (which here forbid quitting).
TEST_F(ClientObjectTest, AnUntrustedQuitPassesTheCommandGateOnlyWithTheQuitCapability) {
  ClientObject* master = Make(true);
  PlatformPlayer* p = master->GetPlatformPlayer();
  SecurityContext* own = MovieContext(*p, "http://own.example/control.swf", 8);
  ASSERT_TRUE(own);
  p->SetHostMovieContext(own);
  const char quit[] = "quit";
  // The length is given without the terminating null: 4 for quit, 0 for the empty arguments.
  const EI_Text command = {quit, kTextCodePage, 4};
  const EI_Text arguments = {"", kTextCodePage, 0};
  // The masks are read bit by bit: 0x10 in both of them does not help, while the quit bit in
  // either one is enough.
  struct Case {
    const char* name;
    uint32_t privileges;
    uint32_t exceptions;
    bool passes;
  } cases[] = {
      {"no capability", 0, 0, false},
      {"another capability", 0x10, 0x10, false},
      {"the instance's own", ClientObject::kQuitCapability, 0, true},
      {"the exceptions'", 0, ClientObject::kQuitCapability, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A movie of another domain of its own for each case: the log writes a
    // movie's same line once.
    const std::string url = "http://foreign.example/m" + std::to_string(++n) + ".swf";
    SecurityContext* foreign = MovieContext(*p, url.c_str(), 8);
    ASSERT_TRUE(foreign);
    p->SetCurrentSecurityContext(foreign);
    // Both masks are written on every pass, so a grant from the case before cannot carry over.
    master->setPrivileges(c.privileges);
    options_->privilegedCallExceptions = c.exceptions;
    Log();
    // The command returns 1 whether it was refused at the gate or by the settings, so the outcome
    // has to be read from the log.
    EXPECT_EQ(master->DoFSCommand(&command, &arguments), 1);
    const std::string log = Log();
    // Each case must show exactly one of two lines: the refusal at the gate, or the refusal by the
    // settings that lie behind it.
    EXPECT_EQ(log.find("insufficient privileges for 'quit'") == std::string::npos, c.passes) << log;
    EXPECT_EQ(log.find("ClientObject::Quit() - not allowed by current settings") != std::string::npos,
              c.passes)
        << log;
    SecurityContext::Release(foreign);
  }
  master->setPrivileges(0);
  options_->privilegedCallExceptions = 0;
  p->SetCurrentSecurityContext(nullptr);
  p->SetHostMovieContext(nullptr);
  SecurityContext::Release(own);
}

// ForPlayer accepts the engine's handle or the platform player and finds that player's own
// instance. MasterForPlayer finds the master, whichever player asks.
TEST_F(ClientObjectTest, LookupsByHandleAndPlayer) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  EXPECT_EQ(ClientObject::ForPlayer(slave->handle()), slave);
  EXPECT_EQ(ClientObject::ForPlayer(master->GetPlatformPlayer()), master);
  EXPECT_EQ(ClientObject::MasterForPlayer(slave->handle()), master);
  EXPECT_EQ(ClientObject::MasterForPlayer(master->handle()), master);
  Log();
  // Made-up addresses that match no player; both lookups must treat them as plain values to
  // compare.
  ZQ_Object* stranger = reinterpret_cast<ZQ_Object*>(0x1234);
  EXPECT_EQ(ClientObject::ForPlayer(stranger), nullptr);
  // An unknown handle still leads to the master, but the lookup reports it, which is why the same
  // line is expected twice below.
  EXPECT_EQ(ClientObject::MasterForPlayer(stranger), master);
  EXPECT_EQ(ClientObject::ForPlayer(reinterpret_cast<PlatformPlayer*>(0x88)), nullptr);
  EXPECT_EQ(Log(),
            "ClientObject::ForPlayer() player not found 0x1234\n"
            "ClientObject::ForPlayer() player not found 0x1234\n"
            "ClientObject::ForPlayer(PlatformPlayer) can't find client for player 0x88\n");
}

TEST_F(ClientObjectTest, ASecondSlaveStartMarksTheRunningSlave) {
  ClientObject* master = Make(true);
  ClientObject* running = Make(false);
  Log();
  // A slave cannot start slaves.
  EXPECT_EQ(running->StartSlaveCommon("other.swf", true, nullptr), nullptr);
  // The privilege check comes first: this is the only line logged, and the slave that asked is not
  // marked for deletion.
  EXPECT_EQ(Log(), "ClientObject::StartSlaveCommon() insufficient privileges\n");
  EXPECT_FALSE(running->deletePending());

  // The new slave's movie cannot be opened yet; the running one is marked
  // all the same and stays until the main loop's next pass.
  EXPECT_EQ(master->StartSlaveCommon("other.swf", true, nullptr), nullptr);
  // The steps are to stop the previous slave, announce the new one, then open its movie. A failure
  // in the last step does not undo the first.
  const std::string log = Log();
  EXPECT_NE(log.find("ClientObject::DoStopSlave(): WARNING: previous slave instance is still "
                     "running!\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ClientObject::StartSlaveCommon() starting slave 'other.swf'\n"),
            std::string::npos);
  EXPECT_NE(log.find("ClientObject::StartSlaveCommon() failed, OpenSWFFile() returned -1\n"),
            std::string::npos);
  // Marking only sets a flag. The instance stays listed, and GetSlave returns it until it is
  // deleted.
  EXPECT_TRUE(running->deletePending());
  EXPECT_EQ(ClientObject::GetSlave(), running) << "the failed slave is gone again";
  // The failed slave no longer exists to be asked, so its load status is kept on the master and
  // for the whole process.
  EXPECT_EQ(master->loadStatus(), ClientObject::kLoadFailed);
  EXPECT_EQ(ClientObject::process().GlobalLoadStatus(), ClientObject::kLoadFailed);
  // A marked slave is not warned about twice.
  EXPECT_EQ(master->StartSlaveCommon("third.swf", true, nullptr), nullptr);
  EXPECT_EQ(Log().find("still running"), std::string::npos);
}

TEST_F(ClientObjectTest, StoppingTheSlaveIsTheMastersAlone) {
  ClientObject* master = Make(true);
  ClientObject* slave = Make(false);
  Log();
  // The right to stop a slave goes with the instance the call is made on, so a slave cannot even
  // stop itself.
  slave->DoStopSlave("x");
  EXPECT_EQ(Log(), "ClientObject::DoStopSlave() insufficient privileges\n");
  EXPECT_FALSE(slave->deletePending());
  // The reason given ends up in the log; the slave is marked and not deleted here, so the pointer
  // is still good for the check below.
  master->DoStopSlave("movie asked");
  EXPECT_EQ(Log(), "ClientObject::DoStopSlave(): movie asked\n");
  EXPECT_TRUE(slave->deletePending());
}

TEST_F(ClientObjectTest, TheFrameIntervalIsLoggedWhenItChanges) {
  ClientObject* c = Make(true);
  Log();
  c->SetCurrentFrameInterval(40);
  // The second call sets the value already in force. The exact comparison below allows one line,
  // so it must log nothing.
  c->SetCurrentFrameInterval(40);
  EXPECT_EQ(c->frameInterval(), 40);
  EXPECT_EQ(Log(), "ClientObject::SetCurrentFrameInterval(40) changing from 83ms for instance 0x" +
                       Hex(c) + "\n");
}

TEST_F(ClientObjectTest, AccessorsOfTheDeviceNatives) {
  ClientObject* master = Make(true);
  master->SetMouseMapping(1, 2, 3, 4);
  EXPECT_EQ(master->input().mouseScaleHeight(), 4);
  // Setting an offset alone drops the scale given before: the width reads 0 although all four
  // mapping values were nonzero.
  master->SetMouseOffset(5, 6);
  EXPECT_EQ(master->input().mouseOffsetX(), 5);
  EXPECT_EQ(master->input().mouseScaleWidth(), 0);
  master->ClearMouseMapping();
  EXPECT_EQ(master->input().mouseOffsetY(), 0);
  // The value is kept as a flag: 7 goes in and 1 comes out.
  master->SetCrossDomainSecurity(7);
  EXPECT_EQ(master->GetCrossDomainSecurity(), 1);
  EXPECT_EQ(master->CanChangeCrossDomain(), 1) << "a master without the change flag";
  // With the change flag set, the master's answer follows the process-wide value, and 0 there
  // forbids the change.
  master->settings()->crossDomainChangeFlag = true;
  ClientObject::process().SetCrossDomainValue(0);
  EXPECT_EQ(master->CanChangeCrossDomain(), 0);
  master->SetStatusEventName("netstat");
  EXPECT_STREQ(master->events().statusEventName(), "netstat");
  // The name lies on the instance's heap, so it is a copy and the caller's string need not live
  // on. Null removes the name.
  EXPECT_TRUE(master->heap()->Manages(master->events().statusEventName()));
  master->SetStatusEventName(nullptr);
  EXPECT_EQ(master->events().statusEventName(), nullptr);
  Log();
  master->Pause();
  EXPECT_EQ(master->paused(), 1);
  master->Resume();
  EXPECT_EQ(master->paused(), 0);
  // Each line gives the state before the call: 0 when pausing a running instance, 1 when resuming
  // a paused one.
  EXPECT_EQ(Log(), "ClientObject::Pause(this=0x" + Hex(master) +
                       " id=1) previous pause state = 0\nClientObject::Resume(this=0x" +
                       Hex(master) + " id=1) previous pause state = 1\n");
  EXPECT_EQ(master->CancelDataRequest(0x20), 1);
  // A null event stands for all of them: every registration is dropped and the call still returns
  // 1.
  EXPECT_EQ(master->RegisterForEvent(nullptr), 1);
  EXPECT_EQ(Log(),
            "ClientObject::CancelDataRequest(0x00000020)\n"
            "ClientObject::RegisterForEvent() unregistering all events\n");
}

// The engine saves its SharedObjects only while it is destroyed, so the heap
// destruction bypass no longer skips that: it is noted, and the player goes.
TEST_F(ClientObjectTest, EveryPlayerIsDestroyedAtQuitWhateverTheBypassSays) {
  // Value 1 concerns the master and is noted only when the process is quitting; value 2 concerns
  // slaves and is noted without a quit as well. A value meant for the other kind, as in the last
  // row, leaves the ordinary destruction message.
  struct Case {
    int bypass;
    bool quit;
    bool master;
    const char* line;
  } cases[] = {
      {1, true, true,
       "bypass for master instance: destroying it anyway to save its persistent data"},
      {0, true, true, "calling EI_DestroyPlayer for master instance"},
      {1, false, true, "player has been destroyed, ZQ_Object"},
      {2, false, false,
       "bypass for slave instance (flags=2): destroying it anyway to save its persistent data"},
      {1, true, false, "player has been destroyed, ZQ_Object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    options_->heapDestructionBypass = c.bypass;
    ClientObject* instance = Make(c.master);
    if (c.quit) ClientObject::RequestExit(false);
    Log();
    delete instance;
    // Takes back the request to exit, which is process-wide and would otherwise make the next case
    // a quitting one too.
    ClientObject::process().ResetForTest();
    const std::string log = Log();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // Whatever the option says, the log must show neither a skipped destruction nor leaked memory.
    EXPECT_EQ(log.find("skipping EI_DestroyPlayer"), std::string::npos) << log;
    EXPECT_EQ(log.find("memory leaks"), std::string::npos) << log;
    EXPECT_EQ(ClientObject::Instances(), nullptr);
  }
}

// The options are copied into the devices' static state by GlobalInit, so they must be filled in
// before it is called.
TEST_F(ClientObjectTest, GlobalInitHandsTheOptionsToTheDevices) {
  options_->frameBufferOpts = 3;
  options_->displayShiftInterval = 500;
  options_->useDeprecatedTS = 0;
  options_->tsMaxPerCycle = 300;
  HostOptions::SetText(&options_->touchscreenEventInterface, "/dev/input/event3");
  // The driver's value files exist on the device.
  ASSERT_TRUE(root_.WriteFile("/proc/driver/imxfb/enable", "1\n"));
  // Both files start with values other than 0, so the zeros read back below must have been written
  // by GlobalInit.
  ASSERT_TRUE(root_.WriteFile("/proc/driver/imxfb/alpha", "9\n"));
  ClientObject::GlobalInit();
  EXPECT_EQ(FrameBuffer::Options(), 3);
  EXPECT_EQ(FrameBuffer::DisplayShiftInterval(), 500);
  EXPECT_EQ(TouchscreenObject::UseDeprecatedTS(), 0);
  // The 300 asked for is cut to the upper limit of 256.
  EXPECT_EQ(TouchscreenObject::MaxPerCycle(), 256);
  EXPECT_STREQ(TouchscreenObject::DevicePathInUse(), "/dev/input/event3");
  EXPECT_EQ(root_.ReadFile("/proc/driver/imxfb/enable"), "0\n") << "bit 0 turns the overlay off";
  EXPECT_EQ(root_.ReadFile("/proc/driver/imxfb/alpha"), "0\n");
  ClientObject::GlobalCleanup();
  // Cleanup forgets the configured path, and the default device is in use again.
  EXPECT_STREQ(TouchscreenObject::DevicePathInUse(), "/dev/input/event0");
}

}  // namespace
