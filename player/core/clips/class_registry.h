// The classes scripts register for symbols (Object.registerClass): under a
// linkage name, per security domain, the class function whose instances
// the clips made from the symbol of that export name become.
//
// Invariant: a domain holds a name at most once (compared as the code that
// registers or looks it up compares names); every entry keeps one script
// reference of its class and has recorded the name on it.
#ifndef PLAYER_CORE_CLASS_REGISTRY_H_
#define PLAYER_CORE_CLASS_REGISTRY_H_

class Allocator;
class AsObject;
struct SecurityDomain;

class ClassRegistry {
 public:
  ClassRegistry() {}
  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

  // The domain's earlier registration of the name goes (its class forgets
  // the name and loses the registry's reference); then, with a class, the
  // class is kept under a copy of the name and records it. exact: names
  // compare case-sensitively. False when the name or the entry cannot be
  // made.
  bool Register(Allocator* allocator, SecurityDomain* domain, const char* name,
                AsObject* constructor, bool exact);
  // The class registered under the name in the domain, or null.
  AsObject* Find(SecurityDomain* domain, const char* name, bool exact) const;
  // Every registration goes (before the player's objects do).
  void Clear(Allocator* allocator);
  int count() const;
  // Marks every registered class for the collector: a class only the
  // registry names still makes the symbol's clips.
  void MarkClasses() const;

 private:
  struct Entry {
    Entry* next;
    SecurityDomain* domain;
    char* name;
    AsObject* constructor;
  };
  Entry** FindLink(SecurityDomain* domain, const char* name, bool exact);
  static void Drop(Allocator* allocator, Entry* entry);

  Entry* head_ = nullptr;
};

#endif  // PLAYER_CORE_CLASS_REGISTRY_H_
