#include "platform/os/system_library.h"

#include <dlfcn.h>

namespace folivant::platform::os {

base::Result<SystemLibrary> SystemLibrary::Open(std::string_view what, const char* soname) {
  // Every symbol is bound now, so a library that does not fit fails here
  // with the loader's reason rather than in the middle of a call; its
  // symbols stay out of the global scope.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return base::Unexpected(base::Errorf("load the %s (%s): %s", std::string(what), std::string(soname),
                                         std::string(why != nullptr ? why : "not found")));
  }
  return SystemLibrary(handle, std::string(what), soname);
}

void* SystemLibrary::symbol(const char* name) {
  dlerror();
  void* sym = dlsym(handle_, name);
  if (sym == nullptr && missing_.empty()) missing_ = name;
  return sym;
}

base::Status SystemLibrary::Finish() const {
  if (missing_.empty()) return base::Ok();
  return base::Unexpected(base::Errorf("load the %s (%s): it has no %s", what_, soname_, missing_));
}

}  // namespace folivant::platform::os
