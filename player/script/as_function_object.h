// Functions defined by bytecode: the object part, plus where the code is.
// The code shares the movie's data while the movie keeps it (counted on the
// movie's MovieDataRefs) and takes a private copy when the movie lets go.
#ifndef PLAYER_SCRIPT_AS_FUNCTION_OBJECT_H_
#define PLAYER_SCRIPT_AS_FUNCTION_OBJECT_H_

#include <cstdint>

#include "player/runtime/growable_array.h"
#include "player/script/as_object.h"

class AsScopeChain;
struct ConstantPool;

// The counts of a movie's data: the movie's own references, the function
// references, and the functions that must be able to take private copies.
struct MovieDataRefs {
  int32_t movie_refs;
  int32_t function_refs;
  PointerArray functions;

  // Kind 0 drops a movie reference, kind 1 a function reference. Returns
  // the remaining total; at zero the record is freed and *slot cleared.
  static int32_t Release(MovieDataRefs** slot, int kind, bool* freed, Allocator* allocator);
  // Every listed function takes a private copy; true when the list emptied.
  static bool DetachFunctions(MovieDataRefs* record, Allocator* allocator);
};

class AsFunctionObject : public AsObject {
 public:
  explicit AsFunctionObject(EngineContext* context);
  ~AsFunctionObject() override;
  void Delete() override;
  bool IsFunction() override;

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
  int32_t code_length() const { return code_length_; }
  uint8_t definition() const { return definition_; }

 private:
  const uint8_t* code_ = nullptr;
  ConstantPool* constant_pool_ = nullptr;
  AsScopeChain* scope_chain_ = nullptr;
  MovieDataRefs* data_refs_ = nullptr;
  int32_t code_length_ = 0;
  void* data_block_ = nullptr;
  uint8_t owns_data_ = 1;
  uint8_t definition_ = 0;
  uint8_t private_code_ = 0;
};

// The object side of a movie clip, embedded in its Timeline: never counted,
// never freed by itself.
class MovieClipObject : public AsObject {
 public:
  MovieClipObject(EngineContext* context, Timeline* timeline, ScriptPlayer* player)
      : AsObject(context), timeline_(timeline) {
    player_ = player;
  }
  ~MovieClipObject() override { ClearProperties(); }
  void Delete() override;
  Timeline* GetTimeline() override { return timeline_; }

 private:
  Timeline* timeline_;
};

#endif  // PLAYER_SCRIPT_AS_FUNCTION_OBJECT_H_
