// Where this build's folders and programs are.
//
// The paths differ between checkouts. They are compiled into one source
// only, so that every other test source compiles to the same command in any
// checkout and a warm compiler cache serves it.
#ifndef TESTS_SUPPORT_BUILD_PATHS_H_
#define TESTS_SUPPORT_BUILD_PATHS_H_

namespace dv {

const char* SourceDir();  // the checkout
const char* BinaryDir();  // the build folder
const char* PlayerProgram();
const char* StandInProgram();
const char* Fb2pngTool();
const char* VolumeTool();
const char* EngineDriverTool();
const char* DemoMovie();
const char* RunDesktopScript();
// The C++ compiler of this build (a test compiles a scratch source with it).
const char* CxxCompiler();
// The compiler, build type and options that shape the code ("Clang Release"
// for the default build).
const char* BuildFlavour();

}  // namespace dv

#endif  // TESTS_SUPPORT_BUILD_PATHS_H_
