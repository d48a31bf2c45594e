// File functions of the system interface: C streams opened for reading,
// whatever mode the engine asks for. Absolute paths are device paths and
// move under the device root when one is set.
#include <cerrno>
#include <climits>
#include <cstdio>

#include "dorvik/files/device_root.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/system_interface/si_object.h"


int32_t SI_Object::SI_OpenFile(ZQ_Object* handle, const char* path, int32_t mode, void** file) {
  FILE* stream = nullptr;
  DevicePathBuffer resolved;
  const char* where = path ? resolved.Resolve(path) : nullptr;
  // Close-on-exec: shell commands the port runs must not inherit it.
  if (where) stream = fopen(where, "rbe");
  DorvikDebug::Print("SI_Object::SI_OpenFile(0x%08lx, %s, %d%s) return 0x%08lx\n", Addr(handle),
                     path ? path : "(null)", static_cast<int>(mode),
                     mode != 0 ? " (!unknown type)" : "", Addr(stream));
  if (!stream) return 0;
  if (!file) {
    // Nowhere to hand the stream: keep nothing open.
    fclose(stream);
    return 0;
  }
  *file = stream;
  return 1;
}

void SI_Object::SI_CloseFile(ZQ_Object* handle, void* file) {
  DorvikDebug::Print("SI_Object::SI_CloseFile(0x%08lx,0x%08lx)\n", Addr(handle), Addr(file));
  if (file) fclose(static_cast<FILE*>(file));
}

int32_t SI_Object::SI_ReadFile(ZQ_Object* /*handle*/, void* file, void* buffer, uint32_t count) {
  if (!file || !buffer || count == 0) return 0;
  // The result is a signed count: never read more than it can report.
  const size_t wanted = count > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : count;
  return static_cast<int32_t>(fread(buffer, 1, wanted, static_cast<FILE*>(file)));
}

int32_t SI_Object::SI_GetFileSize(ZQ_Object* handle, void* file) {
  FILE* stream = static_cast<FILE*>(file);
  if (!stream) return 0;
  const long position = ftell(stream);
  if (position < 0 || fseek(stream, 0, SEEK_END) != 0) {
    DorvikDebug::Print("SI_Object::SI_GetFileSize(0x%08lx,0x%08lx) failed errno=%d\n", Addr(handle),
                       Addr(file), errno);
    return 0;
  }
  const long size = ftell(stream);
  fseek(stream, position, SEEK_SET);
  if (size < 0) return 0;
  // A file too large for the engine's signed size reads as the largest one.
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

int32_t SI_Object::SI_SeekFile(ZQ_Object* handle, void* file, int32_t offset, int32_t origin) {
  int whence = SEEK_SET;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      DorvikDebug::Print(
          "SI_Object::SI_SeekFile(0x%08lx,0x%08lx,%ld,%u) - invalid origin code, assuming SEEK_SET\n",
          Addr(handle), Addr(file), static_cast<long>(offset), static_cast<unsigned>(origin));
      break;
  }
  if (!file || fseek(static_cast<FILE*>(file), offset, whence) != 0) {
    const int error = file ? errno : EBADF;
    DorvikDebug::Print("SI_Object::SI_SeekFile(0x%08lx,0x%08lx,%ld,%u) - seek failed, errno=%d\n",
                       Addr(handle), Addr(file), static_cast<long>(offset),
                       static_cast<unsigned>(origin), error);
    return 0;
  }
  return 1;
}
