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

// The host interface as the port sees it: the entry points, the system
// interface and the records they pass, the few operations the port asks
// of a player or of the engine's decoders, and the per-site ledger the
// shares of both keep. Code under dorvik/ includes no other engine header.
inline const char* const kPublicHostHeaders[] = {
    "player/host/entry_points.h",   "player/host/system_interface.h",
    "player/host/entry_records.h",  "player/host/host_records.h",
    "player/host/root_variables.h", "player/host/socket_records.h",
    "player/host/sound_records.h",  "player/host/jpeg_picture.h",
    "player/host/player_controls.h", "player/host/port_functions.h",
    "player/host/site_ledger.h",
};

// The device natives dispatcher runs engine code over port objects: beside
// the public headers it sees the engine through this one interface.
constexpr char kNativesInterface[] = "player/host/device_native_call.h";

// The dispatcher's files: dorvik/device/*_natives.{h,cpp}.
inline bool IsNativesDispatcher(const fs::path& rel) {
  const std::string stem = rel.stem().string();
  const std::string suffix = "_natives";
  return rel.parent_path() == fs::path("dorvik/device") && stem.size() > suffix.size() &&
         stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether the port file (tree-relative) may include the tree-relative
// target: anything outside player/, a public host header, and for the
// dispatcher its interface.
inline bool PortMayInclude(const fs::path& rel, const fs::path& target) {
  const fs::path t = target.lexically_normal();
  if (t.empty() || *t.begin() != fs::path("player")) return true;
  for (const char* header : kPublicHostHeaders) {
    if (t == fs::path(header)) return true;
  }
  return IsNativesDispatcher(rel) && t == fs::path(kNativesInterface);
}

}  // namespace dv_tree

#endif  // DV_TESTS_TREE_INCLUDE_SCAN_H_
