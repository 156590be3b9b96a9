#include "platform/os/lazy_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex resolveMu;

// The loader's own wording for a library that cannot be opened or a symbol
// it lacks, so a broken installation reads the same as before.
[[noreturn]] void fail(const char* what, const char* why) {
  std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, why != nullptr ? why : "unknown error");
  std::fflush(stderr);
  _exit(127);
}

}  // namespace

extern "C" void* folivant_lazy_resolve(const FolivantLazyLibrary* lib, uint32_t index) {
  std::lock_guard<std::mutex> lock(resolveMu);
  void* fn = __atomic_load_n(&lib->slots[index], __ATOMIC_ACQUIRE);
  if (fn != nullptr) return fn;
  void* handle = *lib->handle;
  if (handle == nullptr) {
    handle = dlopen(lib->soname, RTLD_LAZY | RTLD_GLOBAL);
    if (handle == nullptr) fail("error while loading shared libraries", dlerror());
    *lib->handle = handle;
  }
  const char* name = lib->names + lib->offsets[index];
  dlerror();
  fn = dlsym(handle, name);
  if (fn == nullptr) fail("symbol lookup error", dlerror());
  __atomic_store_n(&lib->slots[index], fn, __ATOMIC_RELEASE);
  return fn;
}
