// The port's system interface: the root record's tables and slots, the
// memory functions on the player's AS heap (alone and as the engine uses
// them when a player is made), the debug and frame-buffer lines, the error
// names and the file functions under a device root.
#include "dorvik/system_interface/si_object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dorvik/process/memory_object.h"
#include "player/host/entry_points.h"
#include "player/host/host_call.h"
#include "player/host/host_context.h"
#include "player/host/platform_player.h"
#include "player/runtime/engine_error_report.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/temp_device_root.h"

namespace {

// Sizes below are written in pointer widths so that the same expectations hold on 32-bit and
// 64-bit builds: 8 + 26 * 4 = 112 bytes on the first, 8 + 26 * 8 = 216 on the second.
constexpr size_t kWord = sizeof(void*);
constexpr int32_t kBlock = MemoryObject::kBlockSize;

// The result is an address with no object behind it. It may be passed to functions that use the
// handle as a key or print it, but must not be dereferenced.
ZQ_Object* FakeHandle(uintptr_t n) { return reinterpret_cast<ZQ_Object*>(n); }

// Removes the AS heap ForPlayer made for a handle, so no test leaves one.
void DropHeap(ZQ_Object* handle) {
  // The walk has to stop right after the delete, because the loop step would otherwise call next()
  // on the destroyed heap. When no heap belongs to the handle, nothing happens.
  for (MemoryObject* m = MemoryObject::ASHeaps(); m; m = m->next()) {
    if (m->player() == handle) {
      delete m;
      return;
    }
  }
}

// Setting the mask anew before each test keeps the log expectations independent of order: a test
// that sets the mask to 0 cannot silence the one that runs after it.
class SiObject : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    DorvikDebug::SetDisplayMask(0x3FF);
  }
};

TEST_F(SiObject, RootRecordHeader) {
  const SI_Interface* root = SI_Object::Root();
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(root, SI_Object::Root()) << "one constant record";
  EXPECT_EQ(1, root->version);
  // 112 bytes with 32-bit pointers: the header and the 26 table references.
  EXPECT_EQ(8 + 26 * kWord, root->size);
  EXPECT_EQ(0u, root->reserved);
  EXPECT_EQ(nullptr, root->extension);
}

TEST_F(SiObject, TablesAndSlots) {
  const SI_Interface* root = SI_Object::Root();
  struct Slot {
    int table;
    int slot;
    // SiSlot brings functions of different signatures to this one type, so that a single loop can
    // compare them all. Null means that the table exists but the slot in it is empty.
    SI_Function want;  // null: empty
  };
  const Slot slots[] = {
      {kSiCore, 0, SiSlot(&SI_Object::SI_FreeMemory)},
      {kSiCore, 1, SiSlot(&SI_Object::SI_GetFreeMemory)},
      {kSiCore, 2, SiSlot(&SI_Object::SI_AllocMemory)},
      {kSiCore, 3, SiSlot(&SI_Object::SI_SetFrameInterval)},
      {kSiCore, 4, nullptr},
      {kSiDebug, 0, SiSlot(&SI_Object::SI_DebugTrace)},
      {kSiFrameBuffer, 0, SiSlot(&SI_Object::SI_GetLockedFrameBuffer)},
      {kSiFrameBuffer, 1, SiSlot(&SI_Object::SI_UnlockFrameBuffer)},
      {kSiPersistentData, 0, SiSlot(&SI_Object::SI_SetPersistentData)},
      {kSiPersistentData, 1, SiSlot(&SI_Object::SI_GetPersistentDataSize)},
      {kSiPersistentData, 2, SiSlot(&SI_Object::SI_GetPersistentData)},
      {kSiPersistentData, 3, SiSlot(&SI_Object::SI_GetMaxPersistentStorage)},
      {kSiPersistentData, 4, SiSlot(&SI_Object::SI_CancelSharedObjectRequest)},
      {kSiPersistentData, 5, SiSlot(&SI_Object::SI_GetSharedMemory)},
      {kSiPersistentData, 6, SiSlot(&SI_Object::SI_FreeSharedMemory)},
      {kSiURLStream, 0, nullptr},
      {kSiURLStream, 1, SiSlot(&SI_Object::SI_OpenURLStream)},
      {kSiURLStream, 2, SiSlot(&SI_Object::SI_LoadURLStreamBuffer)},
      {kSiURLStream, 3, SiSlot(&SI_Object::SI_CancelURLStream)},
      {kSiURLStream, 4, nullptr},
      {kSiURLStream, 5, nullptr},
      {kSiURLStream, 6, nullptr},
      {kSiKeyInput, 0, SiSlot(&SI_Object::SI_GetKeyInput)},
      {kSiSound, 0, SiSlot(&SI_Object::SI_CacheSound)},
      {kSiSound, 9, SiSlot(&SI_Object::SI_PlayStreamSoundBuffer)},
      {kSiSound, 13, SiSlot(&SI_Object::SI_ResumeSound)},
      {kSiSystem, 0, SiSlot(&SI_Object::SI_ConvertUTCToLocalTime)},
      {kSiSystem, 2, SiSlot(&SI_Object::SI_FSCommand)},
      {kSiSystem, 29, SiSlot(&SI_Object::SI_GetCallerInfo)},
      {kSiSystem, 30, nullptr},
      {kSiClient, 0, SiSlot(&SI_Object::SI_FSCommand2Get)},
      {kSiClient, 7, SiSlot(&SI_Object::SI_CancelDataRequest)},
      {kSiClient, 8, SiSlot(&SI_Object::SI_Download)},
      {kSiClient, 9, SiSlot(&SI_Object::SI_CancelDownload)},
      {kSiClient, 10, SiSlot(&SI_Object::SI_ReadPersistentBlock)},
      {kSiClient, 11, nullptr},
      {kSiClient, 12, SiSlot(&SI_Object::SI_UnregisterForEvent)},
      {kSiImage, 0, SiSlot(&SI_Object::SI_GetImageInfo)},
      {kSiImage, 1, SiSlot(&SI_Object::SI_CancelImageRequest)},
      {kSiImage, 2, nullptr},
      {kSiSocket, 0, SiSlot(&SI_Object::SI_OpenSocket)},
      {kSiSocket, 1, SiSlot(&SI_Object::SI_CloseSocket)},
      {kSiSocket, 2, SiSlot(&SI_Object::SI_SendSocket)},
      {kSiError, 0, SiSlot(&SI_Object::SI_NotifyError)},
      {kSiText, 0, SiSlot(&SI_Object::SI_ConvertCStringToUTF16String)},
      {kSiText, 1, SiSlot(&SI_Object::SI_ConvertUTF16StringToCString)},
      {kSiFile, 0, SiSlot(&SI_Object::SI_OpenFile)},
      {kSiFile, 1, SiSlot(&SI_Object::SI_CloseFile)},
      {kSiFile, 2, SiSlot(&SI_Object::SI_ReadFile)},
      {kSiFile, 3, SiSlot(&SI_Object::SI_GetFileSize)},
      {kSiFile, 4, SiSlot(&SI_Object::SI_SeekFile)},
  };
  for (const Slot& s : slots) {
    SCOPED_TRACE(testing::Message() << "table " << s.table << " slot " << s.slot);
    // This has to be an ASSERT: the next line indexes the table, and a null table would crash the
    // run instead of failing the test.
    ASSERT_NE(nullptr, root->tables[s.table]);
    EXPECT_EQ(s.want, root->tables[s.table][s.slot]);
  }
  // Starts at 2 because slots 0 and 1, lock and unlock, are already checked in the list above.
  for (int slot = 2; slot < kSiTableSlots[kSiFrameBuffer]; ++slot) {
    EXPECT_EQ(nullptr, root->tables[kSiFrameBuffer][slot]) << "frame-buffer slot " << slot;
  }
  // The tables the port fills; the device-font table stays absent (no device
  // fonts); the others are absent until their functions exist.
  const bool present[kSiTableCount] = {true, true, true, true, true,  true,  false, true,  true,
                                       true, true, false, true, false, true, false, true,  true};
  // Indexes follow the table numbers. An entry left out of the initialiser would be false, which
  // here means expected to be absent, so filling another table in the port also needs a true at
  // its index.
  for (int table = 0; table < kSiTableCount; ++table) {
    EXPECT_EQ(present[table], root->tables[table] != nullptr) << "table " << table;
  }
}

TEST_F(SiObject, MemoryComesFromThePlayersAsHeap) {
  ZQ_Object* handle = FakeHandle(0x5100);
  // Building the heap with the handle is enough for the SI functions to find it by player. The
  // cast on the null settings selects the constructor overload. Both heaps are locals, so they end
  // with the test and need no DropHeap.
  MemoryObject heap(handle, static_cast<const ClientSettings*>(nullptr));
  MemoryObject other(FakeHandle(0x5200), static_cast<const ClientSettings*>(nullptr));
  // limit() and used() count blocks while SI_GetFreeMemory answers in bytes, hence the
  // multiplication by kBlock.
  const int32_t all = heap.limit() * kBlock;
  EXPECT_EQ(all, SI_Object::SI_GetFreeMemory(handle));

  // The argument is a number of blocks, not bytes.
  void* run = SI_Object::SI_AllocMemory(handle, 3);
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(3, heap.used());
  EXPECT_EQ(0, other.used()) << "only the handle's own heap grows";
  EXPECT_EQ(all - 3 * kBlock, SI_Object::SI_GetFreeMemory(handle));
  memset(run, 0xA5, 3 * kBlock);  // the whole run is usable

  // Three blocks are already taken, so a request for the full limit is three too many. It must
  // fail as a whole, leaving used() at 3 rather than handing out what remains.
  EXPECT_EQ(nullptr, SI_Object::SI_AllocMemory(handle, heap.limit())) << "beyond the limit";
  EXPECT_EQ(3, heap.used());

  // Only the start of the run is passed. The heap itself must know its length, since this one call
  // brings used() from 3 back to 0.
  SI_Object::SI_FreeMemory(handle, run);
  EXPECT_EQ(0, heap.used());
  EXPECT_EQ(all, SI_Object::SI_GetFreeMemory(handle));
}

TEST_F(SiObject, AHandleWithoutHeapGetsOne) {
  ZQ_Object* handle = FakeHandle(0x5300);
  // No heap exists for this handle yet. Merely asking for the free memory creates one, with the
  // default limit of 256 blocks, all of them still free.
  EXPECT_EQ(256 * kBlock, SI_Object::SI_GetFreeMemory(handle));
  EXPECT_NE(std::string::npos, Log().find("creating memory object for player 0x5300"));
  // Looks at the head of the list alone, so a heap left behind by another test could get in the
  // way. That is why tests that cause a heap to be made drop it at the end.
  MemoryObject* made = MemoryObject::ASHeaps();
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(handle, made->player());
  EXPECT_EQ(256, made->limit());
  DropHeap(handle);
}

// The engine makes its player through the root: it copies the tables, and
// its pool grows from (and goes back to) the AS heap of its handle.
TEST_F(SiObject, TheEngineMakesAPlayerThroughTheRoot) {
  constexpr uint32_t kBlockBytes = 8u << 20;
  // aligned_alloc wants a size that is a multiple of the alignment, which 8 MiB is for 64, and its
  // memory must go back through free, hence the custom deleter. The player lives inside this
  // block, so it has to be destroyed before the block is released.
  std::unique_ptr<char, decltype(&free)> block(
      static_cast<char*>(std::aligned_alloc(64, kBlockBytes)), &free);
  ASSERT_NE(nullptr, block);
  ZQ_Object* handle =
      EI_CreatePlayer(block.get(), kBlockBytes, nullptr, SI_Object::Root(), kPortCreationFlags);
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(1, handle->si_version);
  EXPECT_EQ(8 + 26 * kWord, handle->si_size);
  EXPECT_EQ(SiSlot(&SI_Object::SI_DebugTrace), HostSlot(handle, kSiDebug, 0));
  // Here the whole table is absent, while in the next check the table exists and its slot is
  // empty. HostSlot answers null for both, so a caller needs just one test.
  EXPECT_EQ(nullptr, HostSlot(handle, kSiDeviceFont, 0)) << "no device fonts";
  EXPECT_EQ(nullptr, HostSlot(handle, kSiCore, 4));

  // The engine's host units come from the AS heap of its handle.
  HostContext* context = ContextOf(handle);
  ASSERT_NE(nullptr, context);
  void* units = context->AllocHostUnits(2);
  ASSERT_NE(nullptr, units);
  MemoryObject* heap = nullptr;
  for (MemoryObject* m = MemoryObject::ASHeaps(); m; m = m->next())
    if (m->player() == handle) heap = m;
  ASSERT_NE(nullptr, heap);
  // Taken after the two units were allocated and compared relatively, because the player may hold
  // other blocks of the same heap. Freeing the units must then lower the count by exactly 2.
  const int used = heap->used();
  EXPECT_GE(used, 2);
  context->FreeHostUnits(units);
  EXPECT_EQ(used - 2, heap->used());

  // The engine's call-outs reach the port's functions.
  CorePlayer* player = PlayerOf(handle);
  ASSERT_NE(nullptr, player);
  // Log() returns the captured text and empties it. This call throws away what creating the player
  // wrote, so that the comparison below sees just the lines of the three call-outs.
  Log();
  CallSI_DebugTrace(player, "through the engine", 24);
  EXPECT_EQ(nullptr, CallSI_GetLockedFrameBuffer(player));
  CallSI_UnlockFrameBuffer(player);
  EXPECT_EQ(static_cast<int32_t>(heap->FreeBytes()), CallSI_GetFreeMemory(player));
  EXPECT_EQ(
      "DBGTRACE: through the engine 24\n"
      "SI_GetLockedFrameBuffer(): locking\n"
      "SI_UnlockFrameBuffer(): unlocking\n",
      Log());

  // The heap outlives the player, so its count can still be read after the destruction. DropHeap
  // comes last because the heap pointer dangles from then on.
  EI_DestroyPlayer(handle);
  EXPECT_EQ(0, heap->used()) << "every block went back";
  DropHeap(handle);
}

TEST_F(SiObject, DebugAndFrameBufferLines) {
  ZQ_Object* handle = FakeHandle(0x5400);
  SI_Object::SI_DebugTrace(handle, "x=", -3);
  // Null text is printed as an empty string, which leaves two spaces in the expected line: the one
  // after the colon and the one before the number.
  SI_Object::SI_DebugTrace(handle, nullptr, 0);
  EXPECT_EQ(nullptr, SI_Object::SI_GetLockedFrameBuffer(handle));
  SI_Object::SI_UnlockFrameBuffer(handle);
  EXPECT_EQ(
      "DBGTRACE: x= -3\n"
      "DBGTRACE:  0\n"
      "SI_GetLockedFrameBuffer(): locking\n"
      "SI_UnlockFrameBuffer(): unlocking\n",
      Log());
  // The default level decides whether they show.
  DorvikDebug::SetDisplayMask(0);
  SI_Object::SI_DebugTrace(handle, "hidden", 1);
  EXPECT_EQ("", Log());
}

// Every code the engine reports has its own name, the one the engine gives
// it; a code it never reports is named by its number modulo 12.
TEST_F(SiObject, EveryEngineCodeHasItsNameAndOthersGoModuloTwelve) {
  // The modulo is floored, so negative codes also land in 0 to 11: 16 gives 4, 27 gives 3, -1
  // gives 11, and INT32_MIN, whose remainder is -8, gives 4 and so shares its name with 16.
  // ENGINE_CODE takes value and text from the same identifier, so the two cannot drift apart.
  const struct {
    int32_t code;
    const char* want;
  } cases[] = {
#define ENGINE_CODE(code) {code, #code}
      {0, "EI_NoError"},
      ENGINE_CODE(EI_OutOfMemoryError),
      ENGINE_CODE(EI_StackLimitReachedError),
      ENGINE_CODE(EI_CorruptSWFDataError),
      ENGINE_CODE(EI_ActionScriptStuckError),
      ENGINE_CODE(EI_InvalidKeyError),
      ENGINE_CODE(EI_BadImageDataError),
      ENGINE_CODE(EI_BadSoundDataError),
      ENGINE_CODE(EI_RootMovieUnloadedError),
      ENGINE_CODE(EI_ImageDecodeMemoryError),
      ENGINE_CODE(EI_CorruptSVGDataError),
      ENGINE_CODE(EI_DisplayBufferError),
      ENGINE_CODE(EI_NoSuchFrameError),
      ENGINE_CODE(EI_StreamAllocationError),
      ENGINE_CODE(EI_ActionScript3Error),
#undef ENGINE_CODE
      {11, "EI_NetworkMemoryError"},
      {16, "EI_ActionScriptStuckError"},
      {27, "EI_CorruptSWFDataError"},
      {-1, "EI_NetworkMemoryError"},
      {INT32_MIN, "EI_ActionScriptStuckError"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.want, SI_Object::ErrorName(c.code)) << c.code;
}

// ---- Files ----

class SiFiles : public SiObject {
 protected:
  void SetUp() override {
    SiObject::SetUp();
    ASSERT_TRUE(root.ok());
    // Each digit equals its own offset in the file, so the text a read returns also shows where
    // the position was.
    ASSERT_TRUE(root.WriteFile("/usr/dorvik/data/ten.bin", "0123456789"));
  }
  void* Open(int32_t mode = 0, const char* path = "/usr/dorvik/data/ten.bin") {
    void* file = nullptr;
    // An EXPECT, since a gtest ASSERT cannot be used in a function that returns a value. After a
    // failure the result is null, which callers check themselves.
    EXPECT_EQ(1, SI_Object::SI_OpenFile(handle, path, mode, &file));
    return file;
  }
  // count must not exceed the 32 bytes of the buffer. A result of zero or less becomes an empty
  // string. The null handle shows that reading depends on the stream alone.
  static std::string Read(void* file, uint32_t count) {
    char buffer[32] = {};
    const int32_t n = SI_Object::SI_ReadFile(nullptr, file, buffer, count);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }

  TempDeviceRoot root;
  ZQ_Object* handle = FakeHandle(0x5500);
};

TEST_F(SiFiles, OpenLogsTheModeAndReadsUnderTheRoot) {
  const struct {
    int32_t mode;
    const char* suffix;
  } cases[] = {{0, ""}, {1, " (!unknown type)"}, {-2, " (!unknown type)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    void* file = Open(c.mode);
    ASSERT_NE(nullptr, file);
    // The suffix follows the mode inside the parentheses: mode -2 is logged as "-2 (!unknown
    // type)" before the return value. An unknown mode changes this line but does not make the open
    // fail.
    EXPECT_EQ("SI_Object::SI_OpenFile(0x00005500, /usr/dorvik/data/ten.bin, " +
                  std::to_string(c.mode) + c.suffix + ") return 0x" + Hex(file) + "\n",
              Log());
    EXPECT_EQ("0123", Read(file, 4)) << "opened for reading whatever the mode";
    SI_Object::SI_CloseFile(handle, file);
    EXPECT_EQ("SI_Object::SI_CloseFile(0x00005500,0x" + Hex(file) + ")\n", Log());
  }
}

TEST_F(SiFiles, OpenFailures) {
  // A marker value that is compared but not dereferenced. It tells an untouched output apart from
  // one that was set to null.
  void* file = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(0, SI_Object::SI_OpenFile(handle, "/usr/dorvik/data/none.bin", 0, &file));
  EXPECT_EQ(reinterpret_cast<void*>(0x1), file) << "untouched";
  EXPECT_EQ("SI_Object::SI_OpenFile(0x00005500, /usr/dorvik/data/none.bin, 0) return 0x00000000\n",
            Log());
  EXPECT_EQ(0, SI_Object::SI_OpenFile(handle, nullptr, 0, &file));
  // The file exists and opened in other tests, so the 0 here comes from the missing output pointer
  // alone.
  EXPECT_EQ(0, SI_Object::SI_OpenFile(handle, "/usr/dorvik/data/ten.bin", 0, nullptr))
      << "nowhere to put the stream: nothing stays open";
}

TEST_F(SiFiles, ReadSizeAndSeek) {
  void* file = Open();
  ASSERT_NE(nullptr, file);
  EXPECT_EQ("01", Read(file, 2));
  EXPECT_EQ(10, SI_Object::SI_GetFileSize(handle, file));
  EXPECT_EQ("23", Read(file, 2)) << "the size leaves the position where it was";
  // Starts at offset 4 and asks for 20 bytes, of which 6 are left. A short read returns what there
  // is, and the next one returns nothing.
  EXPECT_EQ("456789", Read(file, 20)) << "up to the end";
  EXPECT_EQ("", Read(file, 20));
  EXPECT_EQ(0, SI_Object::SI_ReadFile(handle, nullptr, nullptr, 4));
  Log();

  const struct {
    const char* name;
    int32_t start;   // position before the seek
    int32_t offset;
    // Codes 0, 1 and 2 mean start, current position and end. From position 5, offset -4 with
    // origin 1 lands on 1 and reads "1234". Offset -3 with origin 2 lands on 7, where a read of 4
    // finds just "789".
    int32_t origin;
    const char* want;  // what reads next
    const char* line;  // the warning, if any
  } cases[] = {
      {"from the start", 5, 3, 0, "3456", ""},
      {"from here", 5, 2, 1, "789", ""},
      {"back from here", 5, -4, 1, "1234", ""},
      {"from the end", 5, -3, 2, "789", ""},
      {"origin 7 seeks from the start", 5, 3, 7,
       "3456", "invalid origin code, assuming SEEK_SET"},
      {"origin -1 too", 9, 1, -1, "1234", "invalid origin code, assuming SEEK_SET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An absolute seek makes each row independent of where the row before stopped, including those
    // that read up to the end of the file.
    ASSERT_EQ(1, SI_Object::SI_SeekFile(handle, file, c.start, 0));
    // An unknown origin still counts as success: it is taken as 0 and leaves a warning in the log.
    EXPECT_EQ(1, SI_Object::SI_SeekFile(handle, file, c.offset, c.origin));
    EXPECT_EQ(c.want, Read(file, 4));
    const std::string log = Log();
    if (*c.line) {
      // The offset is logged signed but the origin unsigned, so origin -1 appears as 4294967295.
      EXPECT_EQ("SI_Object::SI_SeekFile(0x00005500,0x" + Hex(file) + "," +
                    std::to_string(c.offset) + "," + std::to_string(static_cast<unsigned>(c.origin)) +
                    ") - " + c.line + "\n",
                log);
    } else {
      EXPECT_EQ("", log);
    }
  }

  // Before the start: refused, the position kept.
  ASSERT_EQ(1, SI_Object::SI_SeekFile(handle, file, 6, 0));
  // From 6, an offset of -20 would land on -14. The seek fails with EINVAL, and the read of "67"
  // below proves that the position is still 6.
  EXPECT_EQ(0, SI_Object::SI_SeekFile(handle, file, -20, 1));
  EXPECT_EQ("SI_Object::SI_SeekFile(0x00005500,0x" + Hex(file) + ",-20,1) - seek failed, errno=" +
                std::to_string(EINVAL) + "\n",
            Log());
  EXPECT_EQ("67", Read(file, 2));
  SI_Object::SI_CloseFile(handle, file);
  Log();
  EXPECT_EQ(0, SI_Object::SI_SeekFile(handle, nullptr, 0, 0));
  EXPECT_EQ(0, SI_Object::SI_GetFileSize(handle, nullptr));
}

TEST_F(SiFiles, SizeOfAStreamThatCannotSeek) {
  ASSERT_TRUE(root.MakeFifo("/tmp/pipe"));
  // Opened for both directions so that opening does not wait for a writer.
  FILE* pipe = fopen(root.Path("/tmp/pipe").c_str(), "r+");
  ASSERT_NE(nullptr, pipe);
  // A pipe refuses to seek, so its size cannot be found. The result is 0, the same as for a null
  // stream, and the ESPIPE line in the log is what tells this failure apart. The stream is a plain
  // FILE*, opened and closed here without the SI functions.
  EXPECT_EQ(0, SI_Object::SI_GetFileSize(handle, pipe));
  EXPECT_EQ("SI_Object::SI_GetFileSize(0x00005500,0x" + Hex(pipe) +
                ") failed errno=" + std::to_string(ESPIPE) + "\n",
            Log());
  fclose(pipe);
}

}  // namespace
