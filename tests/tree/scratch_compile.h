// A door kept by the language refuses a way around it at compile time: the
// tree tests compile scratch sources against the tree's headers with this
// build's compiler, each plant alone, and a control that must compile.
#ifndef DV_TESTS_TREE_SCRATCH_COMPILE_H_
#define DV_TESTS_TREE_SCRATCH_COMPILE_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_device_root.h"

namespace dv_tree {

struct Plant {
  const char* name;  // a word: the scratch source's name
  const char* code;  // after the headers
  const char* why;   // a text of the error that refuses it: refused by the door, not by a slip
};

// Whether the headers and the code compile; the compiler's first error
// line in *error.
inline bool ScratchCompiles(const TempDeviceRoot& scratch, const std::string& name, const std::string& headers,
                            const std::string& code, std::string* error = nullptr) {
  const std::string file = "/" + name + ".cpp";
  EXPECT_TRUE(scratch.WriteFile(file, headers + code + "\n"));
  std::string err;
  const int status = RunProgramCaptured(
      {dv::CxxCompiler(), "-std=c++17", "-fsyntax-only", std::string("-I") + dv::SourceDir(), scratch.Path(file)}, {},
      nullptr, &err);
  if (error) {
    const size_t at = err.find("error:");
    *error = at == std::string::npos ? err : err.substr(at, err.find('\n', at) - at);
  }
  return status == 0;
}

// The control compiles, and each plant is refused; each refusal printed.
inline void ExpectEachPlantRefused(const std::string& headers, const std::string& control,
                                   const std::vector<Plant>& plants) {
  TempDeviceRoot scratch;
  ASSERT_TRUE(scratch.ok());
  std::string error;
  ASSERT_TRUE(ScratchCompiles(scratch, "control", headers, control, &error))
      << "the scratch source does not compile at all: " << error;
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.name);
    EXPECT_FALSE(ScratchCompiles(scratch, p.name, headers, p.code, &error)) << "compiled: " << p.code;
    EXPECT_NE(error.find(p.why), std::string::npos) << error;
    std::printf("plant %s: %s\n", p.name, error.c_str());
  }
}

}  // namespace dv_tree

#endif  // DV_TESTS_TREE_SCRATCH_COMPILE_H_
