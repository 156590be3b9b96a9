#include "base/embed.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace folivant::base::embed {
namespace {

// Every registered file by path. The paths and bytes live in the executable
// for its whole life, so the map keeps views of them. Trees register during
// static initialisation of every process, also of one that never reads a
// file (`--version`): they are only noted there, and indexed on the first
// lookup.
struct Registry {
  std::mutex mu;
  std::vector<std::span<const EmbeddedFile>> pending;  // guarded by mu, in registration order
  std::map<std::string_view, std::span<const uint8_t>, std::less<>> files;  // guarded by mu

  // Indexes the trees registered since the last lookup. Caller holds mu.
  void indexPendingLocked() {
    for (std::span<const EmbeddedFile> tree : pending) {
      for (const EmbeddedFile& f : tree) {
        // Two trees claiming one path is a build mistake; the first one stays.
        files.try_emplace(std::string_view(f.path),
                          std::span<const uint8_t>(f.data, static_cast<std::size_t>(f.size)));
      }
    }
    pending.clear();
  }
};

// Function-local so registration during static initialisation of another
// translation unit finds it constructed.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

static_assert(sizeof(EmbeddedFile) == 24 && sizeof(void*) == 8,
              "the generated table writes three 64-bit words per file");

void RegisterTree(const EmbeddedFile* files, std::size_t count) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.pending.emplace_back(files, count);
}

std::optional<std::span<const uint8_t>> ReadFile(std::string_view path) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.indexPendingLocked();
  auto it = r.files.find(path);
  if (it == r.files.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> ReadText(std::string_view path) {
  auto data = ReadFile(path);
  if (!data) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(data->data()), data->size());
}

std::vector<std::string> ListDir(std::string_view dir) {
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  std::string prefix(dir);
  if (!prefix.empty()) prefix += '/';

  std::set<std::string> names;
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.indexPendingLocked();
  for (auto it = r.files.lower_bound(std::string_view(prefix)); it != r.files.end(); ++it) {
    std::string_view path = it->first;
    if (!path.starts_with(prefix)) break;
    std::string_view rest = path.substr(prefix.size());
    auto slash = rest.find('/');
    names.emplace(slash == std::string_view::npos ? rest : rest.substr(0, slash + 1));
  }
  return {names.begin(), names.end()};
}

}  // namespace folivant::base::embed
