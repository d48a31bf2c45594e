// Script values to and from the big-endian record stream: numbers,
// booleans, strings, objects and arrays with back references for shared and
// cyclic structure, typed objects of registered classes, dates, XML, null
// and undefined. SharedObjects store their data as one "TCSO" record of it;
// LocalConnection messages carry values in the same encoding.
//
// Stored records and messages are outside input: every read is checked by
// the stream, a count is checked against the bytes left before anything is
// made for it, and nesting deeper than kMaxDepth fails the whole value (no
// native recursion past it). The writer has the same bound and fails whole
// beyond 65,536 objects (back references are 16 bits wide).
#ifndef PLAYER_DATA_VALUE_SERIALIZER_H_
#define PLAYER_DATA_VALUE_SERIALIZER_H_

#include <cstdint>

#include "player/runtime/byte_stream.h"

class AsObject;
class DataPlayer;
struct AsValue;

// What a SharedObject record carries besides its members.
struct StoredRecordHeader {
  const char* name = nullptr;  // the SharedObject's name (compared when read)
  uint32_t reserved = 0;       // read only from version-4 records
  uint32_t data_word = 0;
};

class ValueSerializer {
 public:
  enum Marker : int {
    kNumber = 0,
    kBoolean = 1,
    kString = 2,
    kObject = 3,
    kClip = 4,
    kNull = 5,
    kUndefined = 6,
    kReference = 7,
    kArray = 8,
    kEnd = 9,
    kStrictArray = 10,
    kDate = 11,
    kLongString = 12,
    kOther = 13,
    kXml = 15,
    kTypedObject = 16,
  };
  // Nesting of objects in one value; deeper values fail.
  static constexpr int kMaxDepth = 256;
  // Back references are 16-bit indices.
  static constexpr int32_t kMaxObjects = 65536;
  static constexpr int32_t kTableGrowth = 1024;
  static constexpr uint32_t kRecordCode = 2;
  static constexpr uint16_t kRecordVersion = 4;

  // A writer over a stream of its own.
  ValueSerializer(DataPlayer* player, bool strict);
  // A reader over the caller's bytes (kept alive by the caller).
  ValueSerializer(const uint8_t* data, int32_t size, DataPlayer* player, bool strict);
  ~ValueSerializer();
  ValueSerializer(const ValueSerializer&) = delete;
  ValueSerializer& operator=(const ValueSerializer&) = delete;

  // Appends one value (after its name as a short string when name is
  // given). False when the writer failed (it stays failed).
  bool WriteValue(const AsValue* value, const char* name);
  // Reads one value into out (released first); the marker read, or -1
  // when the stream failed (out then undefined).
  int ReadValue(AsValue* out);
  // A short-string name (the caller frees it with the player's script
  // allocator); null when the stream failed.
  char* ReadName();

  // The SharedObject record of the data object's own members: its size,
  // 0 when the write failed; *empty tells that no member was written.
  int32_t WriteRecord(const StoredRecordHeader& header, AsObject* data, bool* empty);
  // Reads a SharedObject record into the data object (members of the
  // record replace those of the same name). Only a whole, well-formed
  // record of the header's name changes anything: header fields and
  // members; else false and nothing changed.
  bool ReadRecord(StoredRecordHeader* header, AsObject* data);

  // Reads link nested objects to the objects that hold them, as a
  // SharedObject's data tree is tracked.
  void set_track_links(bool track) { track_links_ = track; }
  // ReadRecord leaves the members the data object already has as they are
  // (a write of them is owed) and adds only the others.
  void set_keep_members(bool keep) { keep_members_ = keep; }
  // Writes read objects as the running code reads them: of an object (or a
  // prototype) it may not read, no member is written. For values that
  // code hands on, so that it lists nothing it could not read itself.
  void set_reads_as_running_code(bool on) { reads_as_running_code_ = on; }
  bool failed() const { return failed_ || stream_.error(); }
  ByteStream& stream() { return stream_; }
  int32_t object_count() const { return count_; }

 private:
  bool WriteObject(AsObject* object, int depth);
  bool WriteMembers(AsObject* object, int depth);
  bool WriteAny(const AsValue* value, int depth);
  int ReadAny(AsValue* out, int depth);
  bool ReadMembers(AsObject* object, int depth);
  bool ReadStrictElements(AsObject* array, uint32_t length, int depth);
  // The object gets the next index; false when the table cannot take it.
  bool AddToTable(AsObject* object);
  void ClearTable();
  // The class the object's constructor is registered as, or null.
  const char* RegisteredClassName(AsObject* object);
  void Fail() { failed_ = true; }

  DataPlayer* player_;
  ByteStream stream_;
  bool strict_;
  bool failed_ = false;
  bool track_links_ = false;
  bool keep_members_ = false;
  bool reads_as_running_code_ = false;
  AsObject** table_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

#endif  // PLAYER_DATA_VALUE_SERIALIZER_H_
