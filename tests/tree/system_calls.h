// The calls into the system that a door keeps, read from the objects the
// build made: each object's imports (its undefined symbols, with how many
// references it makes to each) against the places tests/tree/system_calls.txt
// lists, each with its reason and its count. A call is found however the
// source spells it (fprintf(stderr, ...), std::cerr, write(2, ...), a stream
// class, a macro), since every spelling imports the same few symbols.
// Shared by the door tests.
#ifndef DV_TESTS_TREE_SYSTEM_CALLS_H_
#define DV_TESTS_TREE_SYSTEM_CALLS_H_

#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/run_program.h"
#include "tests/tree/code_text.h"

namespace dv_tree {

// A kind of call a door keeps, and the linker names of its calls: their C
// names, glibc's fortified ones (__printf_chk, ...), and the data symbols
// a call reaches (stderr, std::cerr as _ZSt4cerr). C++ library calls are
// matched on their names as the source spells them (demangled), by parts.
// A write to a stream it is given (fprintf, fwrite, __fprintf_chk) is none:
// a stream is the standard error's only through stderr, or over a
// descriptor (fdopen); and readdir reads only a listing something opened.
struct CallKind {
  const char* name;
  const char* what;
  std::vector<std::string> symbols;
  std::vector<std::string> demangled_parts;
};

inline const std::vector<CallKind>& CallKinds() {
  static const std::vector<CallKind> kinds = {
      {"std-streams", "writes to the standard output or error, whatever the function",
       {"stderr", "stdout", "_IO_2_1_stderr_", "_IO_2_1_stdout_", "_ZSt4cerr", "_ZSt4cout", "_ZSt4clog",
        "_ZSt5wcerr", "_ZSt5wcout", "_ZSt5wclog", "printf", "__printf_chk", "vprintf", "__vprintf_chk", "puts",
        "putchar", "putchar_unlocked", "wprintf", "__wprintf_chk", "vwprintf", "__vwprintf_chk", "putwchar",
        "perror", "psignal", "psiginfo", "herror", "err", "errx", "verr", "verrx", "warn", "warnx", "vwarn",
        "vwarnx", "error", "error_at_line"},
       {}},
      {"syslog", "writes to the system log",
       {"syslog", "__syslog_chk", "vsyslog", "__vsyslog_chk", "openlog"},
       {}},
      {"fd-writes", "writes to a descriptor, which may be the standard error's",
       {"write", "writev", "pwrite", "pwrite64", "pwritev", "pwritev64", "pwritev2", "dprintf", "__dprintf_chk",
        "vdprintf", "__vdprintf_chk", "fdopen", "sendfile", "sendfile64", "splice", "vmsplice", "tee",
        "copy_file_range"},
       {"stdio_filebuf", "__basic_file<char>::sys_open("}},
      {"listings", "opens a folder's listing",
       {"opendir", "fdopendir", "scandir", "scandir64", "scandirat", "scandirat64", "getdents", "getdents64",
        "nftw", "nftw64", "ftw", "ftw64", "fts_open", "glob", "glob64"},
       {"directory_iterator"}},
      {"opens", "opens or creates a file by name",
       {"open", "open64", "__open_2", "__open64_2", "openat", "openat64", "__openat_2", "__openat64_2", "creat",
        "creat64", "fopen", "fopen64", "freopen", "freopen64", "tmpfile", "tmpfile64", "mkstemp", "mkstemp64",
        "mkostemp", "mkostemp64", "mkstemps", "mkostemps", "open_by_handle_at",
        "posix_spawn_file_actions_addopen", "g_port_sys_calls"},
       {"basic_ofstream", "basic_ifstream", "basic_fstream", "basic_filebuf<char, std::char_traits<char> >::open(",
        "basic_filebuf<wchar_t, std::char_traits<wchar_t> >::open(",
        "__basic_file<char>::open(", "std::filesystem::copy", "std::filesystem::__cxx11::copy"}},
      {"truncates", "cuts a file short",
       {"truncate", "truncate64", "ftruncate", "ftruncate64"},
       {"std::filesystem::resize_file"}},
      {"renames", "puts a file in another's place",
       {"rename", "renameat", "renameat2"},
       {"std::filesystem::rename"}},
      {"syscalls", "makes a system call by its number, which may be any of these", {"syscall"}, {}},
      {"commands", "runs a command, which may do any of these",
       {"system", "popen", "execl", "execlp", "execle", "execv", "execvp", "execvpe", "execve", "fexecve",
        "posix_spawn", "posix_spawnp", "wordexp"},
       {}},
      {"process-ends", "ends the process",
       {"exit", "_exit", "_Exit", "quick_exit", "abort", "raise", "__assert_fail", "__assert_perror_fail",
        "__assert", "_ZSt9terminatev"},
       {}},
      {"signals", "sends a signal, which may end this process",
       {"kill", "killpg", "tgkill", "tkill", "pthread_kill", "sigqueue", "pthread_sigqueue"},
       {}},
  };
  return kinds;
}

// A symbol name as the source spells it.
inline std::string Demangled(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  free(text);
  return out;
}

// The kind of call an imported symbol makes, or "" for none a door keeps.
inline std::string KindOf(const std::string& symbol) {
  // Versioned names (open@GLIBC_2.2.5) are the same calls.
  const std::string name = symbol.substr(0, symbol.find('@'));
  for (const CallKind& kind : CallKinds()) {
    for (const std::string& s : kind.symbols)
      if (name == s) return kind.name;
  }
  if (name.compare(0, 2, "_Z") != 0) return "";
  const std::string spelled = Demangled(name);
  for (const CallKind& kind : CallKinds()) {
    for (const std::string& part : kind.demangled_parts)
      if (spelled.find(part) != std::string::npos) return kind.name;
  }
  return "";
}

// The symbols a relocatable ELF object imports, each with the number of
// references to it in its code and data (relocations, debugging sections
// left out). False, with why, for a file that is no such object.
inline bool ReadImports(const std::filesystem::path& path, std::map<std::string, int>* imports,
                        std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto fail = [&](const char* why) {
    *error = path.string() + ": " + why;
    return false;
  };
  if (data.size() < EI_NIDENT || std::memcmp(data.data(), ELFMAG, SELFMAG) != 0) return fail("not an ELF file");
  if (data[EI_DATA] != ELFDATA2LSB) return fail("not little-endian");
  const bool wide = data[EI_CLASS] == ELFCLASS64;
  // Reads a field of a record at `at` of the given width; 0 past the end.
  const auto field = [&](size_t at, size_t width) -> uint64_t {
    if (at > data.size() || width > data.size() - at) return 0;
    uint64_t v = 0;
    std::memcpy(&v, data.data() + at, width);
    return v;
  };
  const size_t e_shoff = wide ? field(offsetof(Elf64_Ehdr, e_shoff), 8) : field(offsetof(Elf32_Ehdr, e_shoff), 4);
  const size_t e_shentsize =
      wide ? field(offsetof(Elf64_Ehdr, e_shentsize), 2) : field(offsetof(Elf32_Ehdr, e_shentsize), 2);
  const size_t e_shnum = wide ? field(offsetof(Elf64_Ehdr, e_shnum), 2) : field(offsetof(Elf32_Ehdr, e_shnum), 2);
  const size_t e_type = field(offsetof(Elf64_Ehdr, e_type), 2);
  if (e_type != ET_REL) return fail("not a relocatable object");
  if (e_shentsize == 0 || e_shnum == 0 || e_shoff >= data.size() || e_shnum > (data.size() - e_shoff) / e_shentsize)
    return fail("section headers out of the file");
  struct Section {
    uint32_t type;
    uint64_t flags, offset, size, entsize;
    uint32_t link, info;
  };
  std::vector<Section> sections(e_shnum);
  for (size_t i = 0; i < e_shnum; ++i) {
    const size_t at = e_shoff + i * e_shentsize;
    Section& s = sections[i];
    if (wide) {
      s = {static_cast<uint32_t>(field(at + offsetof(Elf64_Shdr, sh_type), 4)),
           field(at + offsetof(Elf64_Shdr, sh_flags), 8),        field(at + offsetof(Elf64_Shdr, sh_offset), 8),
           field(at + offsetof(Elf64_Shdr, sh_size), 8),         field(at + offsetof(Elf64_Shdr, sh_entsize), 8),
           static_cast<uint32_t>(field(at + offsetof(Elf64_Shdr, sh_link), 4)),
           static_cast<uint32_t>(field(at + offsetof(Elf64_Shdr, sh_info), 4))};
    } else {
      s = {static_cast<uint32_t>(field(at + offsetof(Elf32_Shdr, sh_type), 4)),
           field(at + offsetof(Elf32_Shdr, sh_flags), 4),        field(at + offsetof(Elf32_Shdr, sh_offset), 4),
           field(at + offsetof(Elf32_Shdr, sh_size), 4),         field(at + offsetof(Elf32_Shdr, sh_entsize), 4),
           static_cast<uint32_t>(field(at + offsetof(Elf32_Shdr, sh_link), 4)),
           static_cast<uint32_t>(field(at + offsetof(Elf32_Shdr, sh_info), 4))};
    }
    if (s.type != SHT_NOBITS && (s.offset > data.size() || s.size > data.size() - s.offset))
      return fail("a section out of the file");
  }
  // The undefined symbols of the symbol table, by index.
  std::map<size_t, std::string> undefined;
  size_t symtab = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (s.type != SHT_SYMTAB) continue;
    symtab = i;
    if (s.link >= sections.size()) return fail("symbol names out of the file");
    const Section& names = sections[s.link];
    const size_t entry = wide ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym);
    for (size_t n = 0; n < s.size / entry; ++n) {
      const size_t at = s.offset + n * entry;
      const size_t name = field(at + (wide ? offsetof(Elf64_Sym, st_name) : offsetof(Elf32_Sym, st_name)), 4);
      const size_t shndx = field(at + (wide ? offsetof(Elf64_Sym, st_shndx) : offsetof(Elf32_Sym, st_shndx)), 2);
      if (shndx != SHN_UNDEF || name == 0 || name >= names.size) continue;
      const char* text = data.data() + names.offset + name;
      undefined[n] = std::string(text, strnlen(text, names.size - name));
    }
  }
  if (!symtab && sections.size() > 1) return fail("no symbol table");
  for (const auto& u : undefined) (*imports)[u.second] += 0;
  for (const Section& s : sections) {
    if ((s.type != SHT_RELA && s.type != SHT_REL) || s.link != symtab) continue;
    if (s.info >= sections.size() || !(sections[s.info].flags & SHF_ALLOC)) continue;
    const size_t entry = s.entsize ? s.entsize
                                   : (wide ? (s.type == SHT_RELA ? sizeof(Elf64_Rela) : sizeof(Elf64_Rel))
                                           : (s.type == SHT_RELA ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel)));
    for (size_t n = 0; n < s.size / entry; ++n) {
      const size_t at = s.offset + n * entry;
      const uint64_t info = wide ? field(at + offsetof(Elf64_Rel, r_info), 8) : field(at + offsetof(Elf32_Rel, r_info), 4);
      const size_t symbol = wide ? ELF64_R_SYM(info) : ELF32_R_SYM(info);
      const auto u = undefined.find(symbol);
      if (u != undefined.end()) ++(*imports)[u->second];
    }
  }
  return true;
}

// An object the build made, with the sources compiled into it, relative to
// the checkout (several for a batch of a library, dv_batch_sources).
struct BuiltObject {
  std::filesystem::path object;
  std::vector<std::string> sources;
};

// The sources a batch includes, relative to the checkout.
inline std::vector<std::string> BatchSources(const std::filesystem::path& batch, const std::filesystem::path& top) {
  std::vector<std::string> out;
  std::istringstream lines(ReadText(batch));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    if (line.compare(0, 8, "#include") != 0 || open == std::string::npos || close <= open) continue;
    const std::filesystem::path p = (batch.parent_path() / line.substr(open + 1, close - open - 1)).lexically_normal();
    out.push_back(p.lexically_relative(top).generic_string());
  }
  return out;
}

// Every object the build makes for the player, the port, the tools and the
// extension kit, with its sources: the build lists them in
// player_objects.txt (dv_write_object_manifest), each object of a target at
// <dir>/CMakeFiles/<target>.dir/<source>.o, its source relative to <dir> in
// the checkout ("__" for "..") or, for a batch, in the build folder; a part
// of the kit with a tab and its source. Objects the list names that are not
// there, or whose source is unknown, go to *errors.
inline std::vector<BuiltObject> PlayerObjects(const std::filesystem::path& build, const std::filesystem::path& top,
                                              std::vector<std::string>* errors) {
  namespace fs = std::filesystem;
  std::vector<BuiltObject> out;
  const fs::path manifest = build / "player_objects.txt";
  if (!fs::exists(manifest)) {
    errors->push_back("no " + manifest.string());
    return out;
  }
  std::istringstream lines(ReadText(manifest));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    BuiltObject object{fs::path(line.substr(0, tab)).lexically_normal(), {}};
    if (!fs::exists(object.object)) {
      errors->push_back(object.object.string() + " is not built");
      continue;
    }
    if (tab != std::string::npos) {
      object.sources.push_back(fs::path(line.substr(tab + 1)).lexically_normal().lexically_relative(top).generic_string());
      out.push_back(object);
      continue;
    }
    std::vector<std::string> parts;
    for (const fs::path& p : object.object.lexically_relative(build)) parts.push_back(p.string());
    const auto cmake = std::find(parts.begin(), parts.end(), "CMakeFiles");
    if (cmake == parts.end() || cmake + 2 >= parts.end()) {
      errors->push_back(object.object.string() + ": no source known");
      continue;
    }
    fs::path dir, source;
    for (auto p = parts.begin(); p != cmake; ++p) dir /= *p;
    for (auto p = cmake + 2; p != parts.end(); ++p) source /= (*p == "__" ? std::string("..") : *p);
    source.replace_extension();  // x.cpp.o -> x.cpp
    const fs::path in_tree = (top / dir / source).lexically_normal();
    const fs::path in_build = (build / dir / source).lexically_normal();
    if (fs::exists(in_tree)) {
      object.sources.push_back(in_tree.lexically_relative(top).generic_string());
    } else if (in_build.parent_path().filename() == "batches" && fs::exists(in_build)) {
      object.sources = BatchSources(in_build, top);
    } else if (fs::exists(in_build)) {
      object.sources.push_back("(build)/" + in_build.lexically_relative(build).generic_string());
    } else {
      errors->push_back(object.object.string() + ": no source known");
      continue;
    }
    out.push_back(object);
  }
  std::sort(out.begin(), out.end(), [](const BuiltObject& a, const BuiltObject& b) { return a.object < b.object; });
  return out;
}

// A row of the table: a place that may make calls of a kind, why, and how
// many references to them its object holds in the default build.
struct CallPlace {
  std::string source;
  std::string kind;
  int count = 0;
  std::string reason;
  int line = 0;
};

// The rows of tests/tree/system_calls.txt ("source kind count reason");
// malformed lines go to *errors.
inline std::vector<CallPlace> ReadCallPlaces(const std::string& text, std::vector<std::string>* errors) {
  std::vector<CallPlace> out;
  std::istringstream lines(text);
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    CallPlace place;
    std::string count;
    place.line = n;
    fields >> place.source >> place.kind >> count;
    std::getline(fields >> std::ws, place.reason);
    const bool known = std::any_of(CallKinds().begin(), CallKinds().end(),
                                   [&](const CallKind& k) { return place.kind == k.name; });
    if (!known || count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
        place.reason.empty()) {
      errors->push_back("line " + std::to_string(n) + ": \"" + line + "\" is not: source kind count reason");
      continue;
    }
    place.count = std::atoi(count.c_str());
    out.push_back(place);
  }
  return out;
}

// The calls of the given kinds that the objects import where no row allows
// them: in an object whose source has no row of that kind, or that holds
// several sources (a listed place compiles alone). Each allowed call's
// references go to *found, by (source, kind); unreadable objects to *errors.
inline std::vector<std::string> UnlistedCalls(const std::vector<BuiltObject>& objects,
                                              const std::vector<CallPlace>& places,
                                              const std::set<std::string>& kinds,
                                              std::map<std::pair<std::string, std::string>, int>* found,
                                              std::vector<std::string>* errors) {
  std::set<std::pair<std::string, std::string>> allowed;
  for (const CallPlace& p : places)
    if (kinds.count(p.kind)) allowed.insert({p.source, p.kind});
  std::vector<std::string> out;
  for (const BuiltObject& object : objects) {
    std::map<std::string, int> imports;
    std::string error;
    if (!ReadImports(object.object, &imports, &error)) {
      errors->push_back(error);
      continue;
    }
    std::string sources;
    for (const std::string& s : object.sources) sources += (sources.empty() ? "" : ", ") + s;
    for (const auto& [symbol, references] : imports) {
      const std::string kind = KindOf(symbol);
      if (kind.empty() || !kinds.count(kind)) continue;
      if (object.sources.size() != 1 || !allowed.count({object.sources[0], kind})) {
        out.push_back(object.object.filename().string() + " (" + sources + ") imports " + Demangled(symbol) +
                      ": " + kind + ", which no row of tests/tree/system_calls.txt allows it");
        continue;
      }
      (*found)[{object.sources[0], kind}] += std::max(references, 1);
    }
  }
  return out;
}

// The rows of the given kinds that no longer hold: a call gone from its
// place (a row of count 0 stands for a call that only other builds make),
// and, when counts are checked, a place whose objects refer to its calls
// another number of times than its row says.
inline std::vector<std::string> StaleRows(const std::map<std::pair<std::string, std::string>, int>& found,
                                          const std::vector<CallPlace>& places,
                                          const std::set<std::string>& kinds, bool check_counts) {
  std::vector<std::string> out;
  for (const CallPlace& p : places) {
    if (!kinds.count(p.kind)) continue;
    const auto f = found.find({p.source, p.kind});
    const int references = f == found.end() ? 0 : f->second;
    const std::string row = "line " + std::to_string(p.line) + " (" + p.source + " " + p.kind + ")";
    if (references == 0 && p.count > 0)
      out.push_back(row + ": no object of it makes such a call any more; drop the row");
    else if (check_counts && references != p.count)
      out.push_back(row + ": " + std::to_string(references) + " references, the row says " +
                    std::to_string(p.count) + "; a call added to a place is listed with its reason");
  }
  return out;
}

// The table of the tree and the objects of this build.
struct TreeCalls {
  std::vector<CallPlace> places;
  std::vector<BuiltObject> objects;
  std::vector<std::string> errors;
};

inline TreeCalls ReadTreeCalls(const std::filesystem::path& top, const std::filesystem::path& build) {
  TreeCalls tree;
  tree.places = ReadCallPlaces(ReadText(top / "tests/tree/system_calls.txt"), &tree.errors);
  tree.objects = PlayerObjects(build, top, &tree.errors);
  return tree;
}

// Whether the row counts hold in this build: they are those of the default
// build; another compiler, build type or sanitizer inlines differently.
inline bool CountsHoldIn(const std::string& flavour) { return flavour == "Clang Release"; }

// For the door tests.

// The guard on this build, for the kinds of call one door keeps: no object
// imports such a call but where a row allows it, and every row still holds
// (its count is checked by SystemCallTable.*).
inline void ExpectOnlyListedCalls(const std::set<std::string>& kinds) {
  const TreeCalls tree = ReadTreeCalls(dv::SourceDir(), dv::BinaryDir());
  EXPECT_TRUE(tree.errors.empty()) << ::testing::PrintToString(tree.errors);
  // The guard must see what it guards.
  std::set<std::string> seen;
  for (const BuiltObject& o : tree.objects)
    for (const std::string& s : o.sources) seen.insert(s);
  for (const char* source : {"dorvik/main.cpp", "dorvik/process/dorvik_debug.cpp", "dorvik/files/folder_listing.cpp",
                             "player/runtime/dv_assert.cpp", "player/core/core_player.cpp",
                             "tools/volume/dorvik_set_volume.cpp", "tools/fb2png/fb2png.cpp",
                             "extkit/generic_extensions.cpp"})
    ASSERT_TRUE(seen.count(source)) << "no object of " << source << " in " << dv::BinaryDir();
  std::map<std::pair<std::string, std::string>, int> found;
  std::vector<std::string> errors;
  const std::vector<std::string> unlisted = UnlistedCalls(tree.objects, tree.places, kinds, &found, &errors);
  EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
  std::string text;
  for (const std::string& u : unlisted) text += "  " + u + "\n";
  EXPECT_TRUE(unlisted.empty()) << "go through the door, or list the place with its reason:\n" << text;
  const std::vector<std::string> stale = StaleRows(found, tree.places, kinds, false);
  EXPECT_TRUE(stale.empty()) << ::testing::PrintToString(stale);
}

// A natural way to make a call that a door keeps, as a whole scratch source.
struct CallPlant {
  const char* name;
  const char* code;
};

// Compiles each plant as an object of its own in a scratch folder, with
// the build's compiler at -O2 and, where there is one, g++ with glibc's
// fortified calls (__printf_chk, __syslog_chk, ...), and checks that the
// guard refuses each as a source of the port (dorvik/net/<name>.cpp) and
// in a batch beside the door's source, lets plant `door_plant` be the
// door's own object, and lets `control`, which calls only the door, be any
// source. Prints the refusal of each plant.
inline void ExpectEachPlantRefused(const std::set<std::string>& kinds, const std::vector<CallPlant>& plants,
                                   const CallPlant& control, const std::string& door_source, size_t door_plant) {
  namespace fs = std::filesystem;
  // Removed however the test ends.
  struct Scratch {
    fs::path path;
    ~Scratch() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  } scratch_folder;
  std::string folder = (fs::temp_directory_path() / "dv_call_plants_XXXXXX").string();
  ASSERT_NE(mkdtemp(&folder[0]), nullptr);
  scratch_folder.path = folder;
  const fs::path scratch = folder;
  std::vector<std::string> table_errors;
  const std::vector<CallPlace> places = ReadCallPlaces(ReadText(fs::path(dv::SourceDir()) / "tests/tree/system_calls.txt"), &table_errors);
  ASSERT_TRUE(table_errors.empty()) << ::testing::PrintToString(table_errors);
  std::vector<std::vector<std::string>> compilers = {{dv::CxxCompiler(), "-O2"}};
  if (access("/usr/bin/g++", X_OK) == 0) compilers.push_back({"/usr/bin/g++", "-O2", "-D_FORTIFY_SOURCE=2"});
  std::vector<CallPlant> all = plants;
  all.push_back(control);
  for (size_t c = 0; c < compilers.size(); ++c) {
    const fs::path dir = scratch / std::to_string(c);
    fs::create_directories(dir);
    std::vector<std::string> argv = compilers[c];
    for (const char* flag : {"-std=c++17", "-fno-exceptions", "-fno-rtti", "-c"}) argv.push_back(flag);
    for (const CallPlant& p : all) {
      std::ofstream(dir / (std::string(p.name) + ".cpp")) << p.code << "\n";
      argv.push_back(std::string(p.name) + ".cpp");
    }
    std::string err;
    const int status = RunProgramCaptured(argv, {}, nullptr, &err, dir.string(), 300000);
    std::string how = fs::path(compilers[c][0]).filename().string();
    for (size_t i = 1; i < compilers[c].size(); ++i) how += " " + compilers[c][i];
    ASSERT_EQ(status, 0) << how << " could not compile the plants:\n" << err;
    std::map<std::pair<std::string, std::string>, int> found;
    std::vector<std::string> errors;
    for (size_t i = 0; i < all.size(); ++i) {
      const CallPlant& p = all[i];
      const fs::path object = dir / (std::string(p.name) + ".o");
      const std::string port_source = "dorvik/net/" + std::string(p.name) + ".cpp";
      const std::vector<std::string> refused =
          UnlistedCalls({{object, {port_source}}}, places, kinds, &found, &errors);
      const std::vector<std::string> in_batch =
          UnlistedCalls({{object, {door_source, port_source}}}, places, kinds, &found, &errors);
      const std::vector<std::string> in_door = UnlistedCalls({{object, {door_source}}}, places, kinds, &found, &errors);
      if (&p == &all.back()) {
        EXPECT_TRUE(refused.empty()) << how << ": the guard refuses a source that calls only the door: "
                                     << ::testing::PrintToString(refused);
        continue;
      }
      EXPECT_FALSE(refused.empty()) << how << ": plant " << p.name << " passed the guard";
      EXPECT_FALSE(in_batch.empty()) << how << ": plant " << p.name << " passed the guard beside the door";
      if (i == door_plant) EXPECT_TRUE(in_door.empty()) << how << ": the door may " << ::testing::PrintToString(in_door);
      if (!refused.empty()) std::printf("plant %s (%s): %s\n", p.name, how.c_str(), refused.front().c_str());
    }
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
  }
}

}  // namespace dv_tree

#endif  // DV_TESTS_TREE_SYSTEM_CALLS_H_
