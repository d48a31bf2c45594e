// The engine's archives need nothing of the port's at link time: programs
// link the port first and the engine after it in plain static-library order
// (cmake/dorvik.cmake, dv_link_player), and the engine reaches the port only
// through the interface the port installs (player/host/port_functions.h).
// Checked on the built archives with nm: no symbol an engine archive leaves
// undefined may be one a port archive defines.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"

namespace {

const char* const kEngineArchives[] = {"runtime", "script", "display", "media",
                                       "data",    "text",   "core",    "host"};
const char* const kPortArchives[] = {"port", "device", "net"};

struct ArchiveSymbols {
  std::set<std::string> defined;
  std::set<std::string> undefined;
};

// Reads the output of `nm -P -g` (POSIX format: "name type [value size]";
// member headers end in "]:"). Weak undefined symbols ('w', 'v') need no
// definition and are left out.
ArchiveSymbols ParseNm(const std::string& text) {
  ArchiveSymbols symbols;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, type;
    if (!(fields >> name >> type) || type.size() != 1) continue;
    const char t = type[0];
    if (t == 'U') {
      symbols.undefined.insert(name);
    } else if (t != 'w' && t != 'v') {
      symbols.defined.insert(name);
    }
  }
  return symbols;
}

// A symbol name as the source spells it.
std::string Demangled(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  free(text);
  return out;
}

// "engine archive needs symbol (defined in port archive)" for every such
// need, sorted.
std::vector<std::string> EngineNeedsOfThePort(const std::map<std::string, ArchiveSymbols>& engine,
                                              const std::map<std::string, ArchiveSymbols>& port) {
  std::vector<std::string> needs;
  for (const auto& [engine_name, engine_symbols] : engine) {
    for (const std::string& symbol : engine_symbols.undefined) {
      // An archive that defines the symbol itself needs no other.
      if (engine_symbols.defined.count(symbol)) continue;
      for (const auto& [port_name, port_symbols] : port) {
        if (port_symbols.defined.count(symbol)) {
          needs.push_back("libdv_" + engine_name + ".a needs " + Demangled(symbol) +
                          " (defined in libdv_" + port_name + ".a)");
        }
      }
    }
  }
  return needs;
}

// The global symbols of a built archive; fails the test when nm cannot read
// it.
ArchiveSymbols ReadArchive(const std::string& name) {
  const std::string path = std::string(dv::BinaryDir()) + "/libdv_" + name + ".a";
  const std::string command = "nm -P -g '" + path + "' 2>/dev/null";
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run nm";
    return ArchiveSymbols();
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << "nm could not read " << path;
  ArchiveSymbols symbols = ParseNm(text);
  EXPECT_FALSE(symbols.defined.empty()) << path << " defines nothing";
  return symbols;
}

TEST(LinkOrder, NoEngineArchiveNeedsAPortSymbol) {
  std::map<std::string, ArchiveSymbols> engine, port;
  for (const char* name : kEngineArchives) engine[name] = ReadArchive(name);
  for (const char* name : kPortArchives) port[name] = ReadArchive(name);
  const std::vector<std::string> needs = EngineNeedsOfThePort(engine, port);
  std::string listed;
  for (const std::string& need : needs) listed += "  " + need + "\n";
  EXPECT_TRUE(needs.empty()) << "the engine reaches the port only through PortInterface:\n"
                             << listed;
}

// Inside the engine too, an archive needs nothing of the archives above it,
// so that the link order is the layer order and not just one that happens to
// work because a higher layer already pulled in what a lower one names. The
// pairs listed here still do; the list may only shrink.
const std::set<std::pair<std::string, std::string>> kUpwardNeedsLeft = {};

TEST(LinkOrder, NoEngineArchiveNeedsASymbolOfALayerAboveIt) {
  std::map<std::string, ArchiveSymbols> all;
  for (const char* name : kEngineArchives) all[name] = ReadArchive(name);
  std::string listed;
  std::set<std::pair<std::string, std::string>> seen;
  const size_t layers = sizeof kEngineArchives / sizeof kEngineArchives[0];
  for (size_t i = 0; i < layers; ++i) {
    const std::map<std::string, ArchiveSymbols> lower = {{kEngineArchives[i], all[kEngineArchives[i]]}};
    for (size_t j = i + 1; j < layers; ++j) {
      const std::map<std::string, ArchiveSymbols> upper = {{kEngineArchives[j], all[kEngineArchives[j]]}};
      const std::vector<std::string> needs = EngineNeedsOfThePort(lower, upper);
      if (needs.empty()) continue;
      const std::pair<std::string, std::string> pair(kEngineArchives[i], kEngineArchives[j]);
      seen.insert(pair);
      if (kUpwardNeedsLeft.count(pair)) continue;
      for (const std::string& need : needs) listed += "  " + need + "\n";
    }
  }
  EXPECT_TRUE(listed.empty()) << "a lower layer reaches a higher one through an interface it declares:\n"
                              << listed;
  for (const auto& pair : kUpwardNeedsLeft) {
    EXPECT_TRUE(seen.count(pair)) << pair.first << " no longer needs " << pair.second
                                  << ": take the pair off kUpwardNeedsLeft";
  }
}

// The check itself, on nm output written here: a need of the port is found
// in any engine archive, and nothing else counts as one.
TEST(LinkOrder, TheCheckFindsAPlantedNeedAndOnlyThat) {
  const char* const port_text =
      "libdv_port.a[port_services.cpp.o]:\n"
      "_Z7PortLogjPKcz T 0 20\n"
      "_Z10GetRawTimev T 20 8\n"
      "_ZN11ClientObject4StepEv T 40 80\n"
      "_Z4Weakv W 80 8\n";
  const char* const clean_text =
      "libdv_core.a[core_player.cpp.o]:\n"
      "_ZN10CorePlayer4StepEv T 0 40\n"
      "_Z8EngineFnv U\n"
      "_Z4Weakv w\n";
  struct Case {
    const char* engine_text;
    std::vector<std::string> needs;
  } cases[] = {
      {clean_text, {}},
      // An engine archive that calls the port's function by name.
      {"libdv_runtime.a[random.cpp.o]:\n_Z10GetRawTimev U\n",
       {"libdv_runtime.a needs GetRawTime() (defined in libdv_port.a)"}},
      // The engine defining the same name itself needs nothing of the port.
      {"libdv_runtime.a[a.cpp.o]:\n_Z10GetRawTimev U\n"
       "libdv_runtime.a[b.cpp.o]:\n_Z10GetRawTimev T 0 8\n",
       {}},
  };
  for (const Case& c : cases) {
    const std::string engine_text = c.engine_text;
    const std::string engine_name = engine_text.find("runtime") != std::string::npos ? "runtime" : "core";
    const std::map<std::string, ArchiveSymbols> engine = {{engine_name, ParseNm(engine_text)}};
    const std::map<std::string, ArchiveSymbols> port = {{"port", ParseNm(port_text)}};
    EXPECT_EQ(EngineNeedsOfThePort(engine, port), c.needs) << engine_text;
  }
}

}  // namespace
