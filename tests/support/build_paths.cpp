/*
 * Returns the DV_ macros given by the build as constant strings. The demo movie and desktop script
 * paths are joined at compile time, so the two folder macros must be string literals, not
 * expressions.
 */
#include "tests/support/build_paths.h"

namespace dv {

const char* SourceDir() { return DV_SOURCE_DIR; }
const char* BinaryDir() { return DV_BINARY_DIR; }
const char* PlayerProgram() { return DV_PLAYER_PROGRAM; }
const char* StandInProgram() { return DV_STAND_IN_PROGRAM; }
const char* Fb2pngTool() { return DV_FB2PNG_TOOL; }
const char* VolumeTool() { return DV_VOLUME_TOOL; }
const char* EngineDriverTool() { return DV_ENGINE_DRIVER; }
const char* DemoMovie() { return DV_BINARY_DIR "/generated/demo.swf"; }
const char* RunDesktopScript() { return DV_SOURCE_DIR "/tools/run-desktop"; }
const char* CxxCompiler() { return DV_CXX_COMPILER; }
const char* BuildFlavour() { return DV_BUILD_FLAVOUR; }

}  // namespace dv
