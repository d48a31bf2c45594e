// Functions defined by bytecode: the object part, plus where the code is.
// The code shares the movie's data while the movie keeps it (counted on the
// movie's MovieDataRefs) and takes a private copy when the movie lets go.
#ifndef PLAYER_SCRIPT_AS_FUNCTION_OBJECT_H_
#define PLAYER_SCRIPT_AS_FUNCTION_OBJECT_H_

#include <cstdint>

#include "player/runtime/growable_array.h"
#include "player/script/as_name.h"
#include "player/script/as_object.h"

class AsScopeChain;
class Movie;
struct ConstantPool;

// The counts of a movie's data: the movie's own references, the function
// references, and the functions that must be able to take private copies.
struct MovieDataRefs {
  int32_t movie_refs;
  int32_t function_refs;
  PointerArray functions;

  // Takes a reference of the kind (0 movie, else function) on the record
  // in the slot, making the record first (a record made for a function also
  // counts one movie reference). The movie count plus the function count; 0
  // when no record can be had.
  static int32_t Acquire(Allocator* allocator, MovieDataRefs** slot, int kind);
  // Kind 0 drops a movie reference, kind 1 a function reference. Returns
  // the remaining total; at zero the record is freed and *slot cleared.
  static int32_t Release(MovieDataRefs** slot, int kind, bool* freed, Allocator* allocator);
  // Every listed function takes a private copy; true when the list emptied.
  // The record goes (and *slot is cleared) when nothing holds it any more.
  static bool DetachFunctions(MovieDataRefs** slot, Allocator* allocator);
  // Code that runs out of the data (a function's frame) holds it with a
  // function reference of its own, which never takes a copy.
  static void HoldCode(MovieDataRefs* record) {
    if (record) ++record->function_refs;
  }
  // Drops a function reference; the last reference to go frees the data
  // block when it was the movie's own (a movie's data is an array block,
  // freed by operator delete[]).
  static void DropCode(MovieDataRefs** slot, void* data_block, bool owns_data,
                       Allocator* allocator);
};

// What a function needs of the movie whose data holds its code.
struct CodeOwner {
  // Movie flags: the last function frees the data block; functions copy
  // their code; the movie may drop its data while functions live.
  static constexpr uint32_t kOwnsData = 1;
  static constexpr uint32_t kCopyCode = 4;
  static constexpr uint32_t kMayDropData = 8;

  uint32_t flags;
  MovieDataRefs** refs;  // the movie's script-data references field
  void* data_block;
};

class DecodedCode;

// A function's code header as a call reads it, parsed on the first call and
// kept with the code. Positions count from the code's first byte, so that
// they hold for a private copy of the code too.
struct FunctionHeader {
  struct Param {
    uint8_t reg;          // 0: the parameter is named on the activation
    int32_t name_offset;  // its NUL-terminated name
  };
  uint16_t param_count;
  uint8_t register_count;
  uint16_t flags;
  uint16_t body_size;
  int32_t body_offset;
  Param params[1];  // param_count of them (room for at least one)

  static size_t SizeFor(uint16_t count) {
    return sizeof(FunctionHeader) + sizeof(Param) * (count > 0 ? count - 1 : 0);
  }
};

class AsFunctionObject : public AsObject {
 public:
  explicit AsFunctionObject(EngineContext* context);
  ~AsFunctionObject() override;
  void Delete() override;
  bool IsFunction() override;

  // Defines the function's code at base + offset (length bytes): shared
  // with the movie whose data holds it, else (or when the movie asks for
  // copies) a private copy; then the constant pool and a copy of the chain.
  void SetCode(const uint8_t* base, int32_t offset, int32_t length, ConstantPool* pool,
               Movie* movie, const AsScopeChain* chain, uint8_t definition);
  void ReleaseContext();
  void ReleaseCode();
  bool TakePrivateCopy();
  // Code shared with a movie's data (record non-null) or a private copy.
  // Shares when refs is given, else copies; see the interpreter's define.
  bool SetSharedCode(const uint8_t* code, int32_t length, MovieDataRefs** refs,
                     void* data_block, bool owns_data, bool may_drop_data);
  bool SetPrivateCode(const uint8_t* code, int32_t length);
  void SetContext(ConstantPool* pool, const AsScopeChain* chain, uint8_t definition);

  const uint8_t* code() const { return code_; }
  ConstantPool* constant_pool() const { return constant_pool_; }
  AsScopeChain* scope_chain() const { return scope_chain_; }
  MovieDataRefs* data_refs() const { return data_refs_; }
  // The movie data block the shared code lies in, and whether the last
  // holder frees it.
  void* data_block() const { return data_block_; }
  bool owns_data() const { return owns_data_ != 0; }
  int32_t code_length() const { return code_length_; }
  uint8_t definition() const { return definition_; }
  // The decoded form of the body the calls share (one holder's count),
  // dropped with the code.
  DecodedCode* decoded_body() const { return decoded_body_; }
  void SetDecodedBody(DecodedCode* code);
  // The parsed header of the code (null until a call parses it), dropped
  // with the code or when the definition changes. A new header's block for
  // count parameters (null without memory) is filled and then given over.
  const FunctionHeader* header() const { return header_; }
  FunctionHeader* AllocHeader(uint16_t count);
  void SetHeader(FunctionHeader* header);
  // Whether a call needs an activation object, as the call path found it
  // for this code: kActivationUnknown until the first call looks.
  enum ActivationUse : int8_t { kActivationUnknown = -1, kActivationNotNeeded = 0,
                                kActivationNeeded = 1 };
  ActivationUse activation_use() const { return static_cast<ActivationUse>(activation_use_); }
  void set_activation_use(ActivationUse use) { activation_use_ = use; }
  // Code of the class library (defined while it builds a _global, or by
  // one of its functions): the player's own, which acts for its caller.
  bool player_code() const { return player_code_ != 0; }
  void set_player_code(bool on) { player_code_ = on ? 1 : 0; }
  // Whether the object is a function of the class library's code.
  static bool IsPlayerCode(AsObject* object);

 private:
  const uint8_t* code_ = nullptr;
  DecodedCode* decoded_body_ = nullptr;
  FunctionHeader* header_ = nullptr;
  ConstantPool* constant_pool_ = nullptr;
  AsScopeChain* scope_chain_ = nullptr;
  MovieDataRefs* data_refs_ = nullptr;
  int32_t code_length_ = 0;
  void* data_block_ = nullptr;
  uint8_t owns_data_ = 1;
  uint8_t definition_ = 0;
  uint8_t private_code_ = 0;
  int8_t activation_use_ = kActivationUnknown;
  uint8_t player_code_ = 0;
};

// The object side of a movie clip, embedded in its Timeline: never counted,
// never freed by itself.
class MovieClipObject : public AsObject {
 public:
  MovieClipObject(EngineContext* context, Timeline* timeline, ScriptPlayer* player)
      : AsObject(context), timeline_(timeline) {
    player_ = player;
    // A clip's object may take the place of one a scope kept.
    ScopeEpoch::Bump();
  }
  ~MovieClipObject() override {
    ScopeEpoch::Bump();
    ClearProperties();
  }
  void Delete() override;
  Timeline* GetTimeline() override { return timeline_; }

 private:
  Timeline* timeline_;
};

#endif  // PLAYER_SCRIPT_AS_FUNCTION_OBJECT_H_
