// The process on Windows: its current directory, its standard streams and its cores.
#include <fcntl.h>

#include <algorithm>
#include <thread>

#include "platform.h"
#include "win32/internal.h"

namespace veltrane {

std::string CurrentDirectory() {
  std::string buffer(MAX_PATH, '\0');
  while (true) {
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) {
      return {};
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // too small: `length` is the size needed, terminator included
  }
}

bool PrepareStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}

std::error_code ChangeDirectory(const std::string& folder) {
  if (!SetCurrentDirectoryA(folder.c_str())) {
    return LastError();
  }
  return {};
}

unsigned UsableCores() {
  return std::max(1u, std::thread::hardware_concurrency());
}

// Every thread of a Windows process shares its handle table; nothing to give a helper.
void UseOwnFilesAndCredentials() {}

}  // namespace veltrane
