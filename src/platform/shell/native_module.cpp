#include "platform/shell/native_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>

namespace folivant::platform::shell {

namespace {

// The running program's own file. Read from the kernel, so neither the
// working folder nor the name the program was started under matters.
base::Result<std::filesystem::path> programFile() {
  std::string buf(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) {
    return base::Unexpected(base::Error("cannot find the program's own file"));
  }
  buf.resize(static_cast<std::size_t>(n));
  return std::filesystem::path(buf);
}

}  // namespace

base::Result<const NativeModule*> LoadNativeModuleFrom(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    return base::Unexpected(base::Errorf("window shell module path %q is not absolute", path));
  }
  // Every symbol is bound now, so a module that does not fit this program
  // fails here with the loader's reason rather than later in the middle of
  // a call. Its symbols stay out of the global scope.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return base::Unexpected(base::Errorf("load window shell module: %s", why ? why : path.c_str()));
  }
  auto entry = reinterpret_cast<NativeModuleEntry>(dlsym(handle, kNativeModuleEntry));
  const NativeModule* m = entry ? entry() : nullptr;
  if (m == nullptr || m->NewShell == nullptr || m->OpenSplash == nullptr) {
    dlclose(handle);
    return base::Unexpected(base::Errorf("load window shell module: %s has no %s", path, kNativeModuleEntry));
  }
  // Never closed: the shell, its threads and its windows live until the
  // process ends.
  return m;
}

base::Result<const NativeModule*> LoadNativeModule() {
  static std::once_flag once;
  static std::optional<base::Result<const NativeModule*>> loaded;
  std::call_once(once, [] {
    auto program = programFile();
    if (!program) {
      loaded = base::Unexpected(base::Wrap(program.error(), "load window shell module"));
      return;
    }
    const std::filesystem::path path = (program->parent_path() / kNativeModulePath).lexically_normal();
    loaded = LoadNativeModuleFrom(path.string());
  });
  return *loaded;
}

}  // namespace folivant::platform::shell
