// The persistent texts of old movies: not built yet; the persistence work
// fills these in. Until then nothing is stored, so nothing is found.
#include "player/runtime/hash_table.h"

const char* PersistentStringTable::Lookup(const char* /*key*/) { return nullptr; }

void PersistentStringTable::Set(const char* /*key*/, const char* /*text*/) {}

void PersistentStringTable::Load(CorePlayer* /*player*/) {}

void PersistentStringTable::Save(CorePlayer* /*player*/) {}
