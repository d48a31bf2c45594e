// The parts of the core (the sub-folders of player/core) and the other
// parts each may include: what tests/tree checks and ARCHITECTURE.md shows.
#ifndef DV_TESTS_TREE_CORE_PARTS_H_
#define DV_TESTS_TREE_CORE_PARTS_H_

#include <vector>

namespace dv_tree {

struct CorePart {
  const char* name;
  std::vector<const char*> may_include;  // other parts
};

// The include graph between the parts as it stands: a new edge fails the
// tree tests until its row names it.
inline const std::vector<CorePart> kCoreParts = {
    {"natives", {"net", "movies", "sound", "bitmaps"}},
    {"input", {"clips", "movies"}},
    {"clips", {"net", "movies"}},
    {"movies", {"net", "clips", "sound"}},
    {"sound", {"movies"}},
    {"net", {"movies", "sound", "bitmaps"}},
    {"bitmaps", {"net", "movies"}},
};

}  // namespace dv_tree

#endif  // DV_TESTS_TREE_CORE_PARTS_H_
