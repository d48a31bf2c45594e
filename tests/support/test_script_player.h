// A ScriptPlayer for tests: test allocators, a real name table and
// integer-name table, and settable answers about the running code.
#ifndef TESTS_SUPPORT_TEST_SCRIPT_PLAYER_H_
#define TESTS_SUPPORT_TEST_SCRIPT_PLAYER_H_

#include <string>

#include "player/script/as_name.h"
#include "player/script/as_object.h"
#include "tests/support/test_allocator.h"
#include "tests/support/test_hash_owner.h"

// Stands in for the player that script objects call back into, so that a test can run them without
// a real movie. Questions about the running code are answered from public fields, which a test may
// change at any point between calls. Memory for scripts, bucket arrays, name records and integer
// names comes from separate sources, so each kind of request can be told apart.
class TestScriptPlayer : public ScriptPlayer {
 public:
  // Members are built in declaration order, so owner exists before integers_ takes its address,
  // and names.Init runs once everything it might ask this player for is in place.
  TestScriptPlayer() : integers_(&owner, 99) { names.Init(this); }
  // Both tables are emptied in the body, while the allocators are alive and virtual calls still
  // reach the overrides above; during the base destructor they no longer would.
  ~TestScriptPlayer() {
    integers_.Clear();
    names.Destroy();
  }

  Allocator* ScriptAllocator() override { return &pool; }
  Allocator* HeapAllocator() override { return &heap; }
  void* AllocNameRecord() override {
    void* r = name_pool.Alloc(sizeof(AsName));
    // Only a successful allocation counts, so name_records is the number of records now alive.
    if (r) ++name_records;
    return r;
  }
  void FreeNameRecord(void* record) override {
    // Drops without looking at the pointer, so each call must pair with one successful
    // AllocNameRecord.
    --name_records;
    name_pool.Free(record);
  }
  AsNameTable* NameTable() override { return has_tables ? &names : nullptr; }
  HashTable* IntegerNames() override { return has_tables ? &integers_ : nullptr; }
  bool IsRunningSwf4Code() override { return swf4_code; }
  int PlatformCodePage() override { return 1; }
  int CurrentMovieVersion() override { return movie_version; }
  AsObject* FindClipByTargetPath(const char* path) override {
    // Compares the text, not the pointers; path must not be null.
    return clip_path == path ? found_clip : nullptr;
  }
  // While refused is null, every real object passes and a null one is refused.
  bool CheckObjectAccess(AsObject* object, int) override { return object != refused; }

  // The host code page of the tests: Latin-1 bytes <-> UTF-8.
  char* ConvertCodePageToUTF8(Allocator* allocator, const char* text) override {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
      if (*p < 0x80) {
        out += static_cast<char>(*p);
      } else {
        // Byte 0xE9 becomes 0xC3 0xA9: the top two bits go in the lead byte, the low six in the
        // next.
        out += static_cast<char>(0xC0 | *p >> 6);
        out += static_cast<char>(0x80 | (*p & 0x3F));
      }
    }
    return Copy(allocator, out);
  }
  char* ConvertUTF8ToCodePage(Allocator* allocator, const char* text) override {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
      // The p[1] test keeps a lead byte at the end of the text from carrying the loop past the
      // terminator; that byte is copied as it is.
      if ((*p & 0xE0) == 0xC0 && p[1]) {
        out += static_cast<char>((*p & 0x1F) << 6 | (p[1] & 0x3F));
        ++p;
      } else {
        out += static_cast<char>(*p);
      }
    }
    return Copy(allocator, out);
  }

  HashTable& integers() { return integers_; }

  TestAllocator pool;       // the player's small-object allocator
  TestAllocator heap;       // heap allocator (bucket arrays)
  TestAllocator name_pool;  // name records
  TestHashOwner owner;      // entries of the integer-name table
  AsNameTable names;
  int name_records = 0;
  bool has_tables = true;
  bool swf4_code = false;
  int movie_version = 9;
  // Path lookups answer found_clip for clip_path; access to refused fails.
  std::string clip_path;
  AsObject* found_clip = nullptr;
  AsObject* refused = nullptr;

 private:
  static char* Copy(Allocator* allocator, const std::string& s) {
    // The caller gets a block of the allocator it passed in, or null when that allocator fails.
    char* out = static_cast<char*>(allocator->Alloc(s.size() + 1));
    if (out) memcpy(out, s.c_str(), s.size() + 1);
    return out;
  }
  HashTable integers_;
};

#endif  // TESTS_SUPPORT_TEST_SCRIPT_PLAYER_H_
