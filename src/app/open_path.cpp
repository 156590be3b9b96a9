#include "app/open_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/paths.h"
#include "base/bytes.h"
#include "platform/os/spawn.h"
#include "safepath/safepath.h"

namespace folivant::app {

namespace {

// The first executable regular file named `name` in PATH's folders.
std::string findOnPath(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string_view path = env != nullptr ? env : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    std::string dir(path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(name);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return "";
}

}  // namespace

base::Result<std::string> validateOpenPath(std::string_view path) {
  std::string p(base::TrimSpace(path));
  if (p.empty()) return base::Unexpected(errInvalidInput("open path is required"));
  if (p.find('\0') != std::string::npos) return base::Unexpected(errInvalidInput("open path contains invalid characters"));
  if (p.find("://") != std::string::npos) return base::Unexpected(errInvalidInput("open path must be a local file path"));
  if (p[0] != '/') {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) == nullptr) return base::Unexpected(errInvalidInput("open path is invalid"));
    p = std::string(buf) + "/" + p;
  }
  std::string abs = safepath::Clean(p);
  struct stat st{};
  if (::lstat(abs.c_str(), &st) != 0) return base::Unexpected(errInvalidInput("open path is invalid"));
  if (S_ISLNK(st.st_mode)) return base::Unexpected(errInvalidInput("open path must not be a symbolic link"));
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return base::Unexpected(errInvalidInput("open path must be a file or directory"));
  }
  return abs;
}

base::Result<std::string> openFile(std::string_view path) {
  FV_ASSIGN_OR_RETURN(std::string abs, validateOpenPath(path));
  struct stat st{};
  if (::lstat(abs.c_str(), &st) != 0) return base::Unexpected(errInvalidInput("open path is invalid"));
  if (!S_ISDIR(st.st_mode) && pathExtension(abs) != ".pdf") {
    return base::Unexpected(errInvalidInput("open path must be a folder or a PDF file"));
  }
  std::string handler = findOnPath("xdg-open");
  if (handler.empty()) return base::Unexpected(base::Error("xdg-open was not found on PATH"));
  FV_TRY(platform::os::StartDetached(handler, {abs}));
  return abs;
}

}  // namespace folivant::app
