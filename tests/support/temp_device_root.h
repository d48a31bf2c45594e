// A private device root for one test: a fresh temporary folder that
// DORVIK_ROOT names while the object lives, with helpers that lay out device
// files, folders and FIFOs in it. The previous DORVIK_ROOT comes back and the
// folder is removed when the object goes.
#ifndef TESTS_SUPPORT_TEMP_DEVICE_ROOT_H_
#define TESTS_SUPPORT_TEMP_DEVICE_ROOT_H_

#include <cstddef>
#include <cstdio>
#include <string>

class TempDeviceRoot {
 public:
  TempDeviceRoot();
  ~TempDeviceRoot();
  TempDeviceRoot(const TempDeviceRoot&) = delete;
  TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

  // False when the folder could not be made (the test should fail).
  bool ok() const { return !root_.empty(); }
  const std::string& root() const { return root_; }
  // The real path of a device path ("/dev/fb0" -> "<root>/dev/fb0").
  std::string Path(const std::string& device_path) const;

  // Each makes the missing parent folders first.
  bool MakeDir(const std::string& device_path) const;
  bool WriteFile(const std::string& device_path, const std::string& content) const;
  bool WriteFile(const std::string& device_path, const void* data, size_t size) const;
  bool AppendFile(const std::string& device_path, const std::string& content) const;
  bool MakeFifo(const std::string& device_path) const;

  bool Exists(const std::string& device_path) const;
  // The whole content, empty when the file cannot be read.
  std::string ReadFile(const std::string& device_path) const;

 private:
  std::string root_;
  std::string saved_root_;
  bool had_root_ = false;
};

// Removes a folder and everything under it.
bool RemoveTree(const std::string& path);
// Replaces a file's content; false when it cannot be written.
bool WriteWholeFile(const std::string& path, const std::string& content);
// The whole content of a file, empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// What is left of an open file, read to its end; empty when a read fails
// (as a /proc file of a process that ended after its open does).
std::string ReadWholeStream(FILE* f);
// Makes a folder and its missing parents.
bool MakeDirs(const std::string& path);

#endif  // TESTS_SUPPORT_TEMP_DEVICE_ROOT_H_
