// The port's version identifiers, shown by the banner, by -v and at exit.
#ifndef DORVIK_VERSION_H_
#define DORVIK_VERSION_H_

constexpr int kDorvikVersion = 9;
constexpr int kDorvikBuild = 60;
constexpr const char* kDorvikBuildTag = "";
constexpr int kDorvikBuildNumber = 2836;
constexpr const char* kDorvikVersionText = "_dorvik_vorlaplayer_version=317.9.00060-2836";

#endif  // DORVIK_VERSION_H_
