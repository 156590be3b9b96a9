// Containment: lexical cleaning, resolution of existing links, and the
// lexical containment test.
#include "safepath/safepath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "base/files.h"
#include "base/fmt.h"
#include "safepath/safepath_p.h"

namespace folivant::safepath {
namespace internal {

// Links followed while resolving one path before giving up (as the kernel's
// own limit on a path walk is finite).
constexpr int kMaxLinks = 255;

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string JoinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

base::Result<std::string> Absolute(std::string_view path) {
  if (!path.empty() && path.front() == '/') return Clean(path);
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE || cwd.size() > (1u << 20)) return base::PathError("getwd", ".", errno);
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(cwd.find('\0'));
  return Clean(JoinPath(cwd, path));
}

// Resolves every symbolic link of an absolute, clean path as far as it
// exists; the names from the first missing one on are appended unresolved
// (cleaned). A link whose target is missing is followed too, so the answer
// is where a file created at `path` would really land.
base::Result<std::string> ResolveExisting(const std::string& path) {
  std::deque<std::string> todo;
  for (auto& c : SplitComponents(path)) todo.push_back(std::move(c));
  std::string resolved = "/";
  int links = 0;
  while (!todo.empty()) {
    std::string c = std::move(todo.front());
    todo.pop_front();
    if (c == ".") continue;
    if (c == "..") {
      std::size_t slash = resolved.rfind('/');
      resolved = slash == 0 ? "/" : resolved.substr(0, slash);
      continue;
    }
    std::string next = JoinPath(resolved, c);
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      int err = errno;
      if (err != ENOENT) return base::PathError("lstat", next, err);
      std::string rest = next;
      for (const std::string& r : todo) rest = JoinPath(rest, r);
      return Clean(rest);
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return base::PathError("lstat", next, ELOOP);
      std::string link(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256, '\0');
      for (;;) {
        ssize_t n = ::readlink(next.c_str(), link.data(), link.size());
        if (n < 0) return base::PathError("readlink", next, errno);
        if (static_cast<std::size_t>(n) < link.size()) {
          link.resize(static_cast<std::size_t>(n));
          break;
        }
        link.resize(link.size() * 2);
      }
      if (!link.empty() && link.front() == '/') resolved = "/";
      auto parts = SplitComponents(link);
      todo.insert(todo.begin(), parts.begin(), parts.end());
      continue;
    }
    resolved = std::move(next);
  }
  return resolved;
}

}  // namespace internal

using internal::Absolute;
using internal::JoinPath;
using internal::ResolveExisting;
using internal::SplitComponents;

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string> out;
  for (std::string& c : SplitComponents(path)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back("..");
      }
      continue;
    }
    out.push_back(std::move(c));
  }
  std::string s = rooted ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) s += '/';
    s += out[i];
  }
  return s.empty() ? "." : s;
}

bool Contains(std::string_view base, std::string_view target) {
  std::string b = Clean(base);
  std::string t = Clean(target);
  if ((b.front() == '/') != (t.front() == '/')) return false;
  auto bc = SplitComponents(b);
  auto tc = SplitComponents(t);
  if (bc.size() == 1 && bc[0] == ".") bc.clear();
  if (tc.size() == 1 && tc[0] == ".") tc.clear();
  if (tc.size() < bc.size()) return false;
  for (std::size_t i = 0; i < bc.size(); ++i) {
    if (bc[i] != tc[i]) return false;
  }
  // What is left is the relative path; one that climbs is outside.
  return tc.size() == bc.size() || tc[bc.size()] != "..";
}

std::string ErrOutsideBase::Error() const {
  return base::Sprintf("path %q is outside the permitted directory %q", Target, Base);
}

base::Error OutsideBase(std::string base, std::string target) {
  return base::MakeTyped(ErrOutsideBase{std::move(base), std::move(target)});
}

base::Result<std::string> Validate(std::string_view base, std::string_view target) {
  if (base.empty()) return base::Error("safepath: base directory is empty");
  if (target.empty()) return base::Error("safepath: target path is empty");

  auto absBase = Absolute(base);
  if (!absBase) return base::Errorf("safepath: resolve base %q: %w", base, absBase.error());
  auto resolvedBase = ResolveExisting(*absBase);
  if (!resolvedBase) return base::Errorf("safepath: resolve base %q: %w", base, resolvedBase.error());

  std::string joined = target.front() == '/' ? std::string(target) : JoinPath(*resolvedBase, target);
  auto absTarget = Absolute(joined);
  if (!absTarget) return base::Errorf("safepath: resolve target %q: %w", target, absTarget.error());
  auto candidate = ResolveExisting(*absTarget);
  if (!candidate) return base::Errorf("safepath: resolve target %q: %w", target, candidate.error());

  if (!Contains(*resolvedBase, *candidate)) return OutsideBase(*resolvedBase, *candidate);
  return *candidate;
}

}  // namespace folivant::safepath
