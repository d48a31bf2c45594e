// Reading include lines from the sources, shared by the tree tests.
#ifndef DV_TESTS_TREE_INCLUDE_SCAN_H_
#define DV_TESTS_TREE_INCLUDE_SCAN_H_

#include <algorithm>
#include <filesystem>
#include <string>

namespace dv_tree {

namespace fs = std::filesystem;

inline bool Under(const fs::path& path, const fs::path& folder) {
  const fs::path p = path.lexically_normal();
  const fs::path f = folder.lexically_normal();
  auto mismatch = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return mismatch.first == f.end();
}

inline bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".cc" || ext == ".inc" || ext == ".def";
}

// The path of an include directive ("#include <a/b.h>", spaces allowed
// around the '#'), or false for any other line.
inline bool IncludedPath(const std::string& line, std::string* path) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return false;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return false;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return false;
  const size_t end = line.find(line[i] == '"' ? '"' : '>', i + 1);
  if (end == std::string::npos || end == i + 1) return false;
  *path = line.substr(i + 1, end - i - 1);
  return true;
}

}  // namespace dv_tree

#endif  // DV_TESTS_TREE_INCLUDE_SCAN_H_
