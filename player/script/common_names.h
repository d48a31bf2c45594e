// The names the engine itself looks up all the time. Each player interns
// them once, when it is made, and keeps them in its name table for its whole
// life (AsNameTable::common), so hot paths such as an array store compare a
// name with a pointer instead of interning a text on every call.
//
// ORDER: the ids are the positions in the list.
#ifndef PLAYER_SCRIPT_COMMON_NAMES_H_
#define PLAYER_SCRIPT_COMMON_NAMES_H_

#include <cstdint>

// X(id, text)
#define DV_COMMON_NAMES(X)                    \
  X(kEmpty, "")                               \
  X(kCallee, "callee")                        \
  X(kCaller, "caller")                        \
  X(kPrototype, "prototype")                  \
  X(kThis, "this")                            \
  X(kSuper, "super")                          \
  X(kObject, "Object")                        \
  X(kConstructor, "constructor")              \
  X(kProto, "__proto__")                      \
  X(kArguments, "arguments")                  \
  X(kConstructorOfClass, "__constructor__")   \
  X(kFunction, "Function")                    \
  X(kLength, "length")                        \
  X(kResolve, "__resolve")                    \
  X(kToString, "toString")                    \
  X(kValueOf, "valueOf")

enum class CommonName : uint8_t {
#define DV_COMMON_NAME_ID(id, text) id,
  DV_COMMON_NAMES(DV_COMMON_NAME_ID)
#undef DV_COMMON_NAME_ID
};

#define DV_COMMON_NAME_COUNT(id, text) +1
constexpr int kCommonNameCount = 0 DV_COMMON_NAMES(DV_COMMON_NAME_COUNT);
#undef DV_COMMON_NAME_COUNT

// The text of a common name.
inline const char* CommonNameText(CommonName id) {
  static constexpr const char* kTexts[kCommonNameCount] = {
#define DV_COMMON_NAME_TEXT(id, text) text,
      DV_COMMON_NAMES(DV_COMMON_NAME_TEXT)
#undef DV_COMMON_NAME_TEXT
  };
  return kTexts[static_cast<int>(id)];
}

#endif  // PLAYER_SCRIPT_COMMON_NAMES_H_
