/*
 * Renders a snapshot plus live platform and runtime figures as three JSON texts and packs them
 * into one ZIP. Write settles the creation time first and has BundleEntries build the texts in
 * memory before it touches the disk, then streams the archive to a temporary file and renames it
 * over the target. Settings go out as the snapshot holds them, so a caller must pass them through
 * SettingsForBundle beforehand. No state is kept between calls.
 */
#include "diagnostics/bundle.h"

#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "base/rfc3339.h"
#include "base/utf8.h"
#include "platform/zip/zip_writer.h"

namespace folivant::diagnostics {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kRedactedPath = "[REDACTED_PATH]";

Json buildJson(const BuildInfo& b) {
  Json o = Json::object();
  o["version"] = b.Version.empty() ? "0.0.0" : b.Version;
  o["buildNumber"] = b.BuildNumber.empty() ? "0" : b.BuildNumber;
  o["buildDate"] = b.BuildDate;
  o["gitCommit"] = b.GitCommit;
  return o;
}

Json settingsJson(const storage::SettingsData& s) {
  // The settings module owns the document's form; reuse its text.
  auto doc = base::ParseJson(storage::SettingsJSON(s, /*indent=*/false), SIZE_MAX);
  // Settings text that does not parse becomes an empty object, so a bundle can still be written.
  Json o = doc ? std::move(*doc) : Json::object();
  // Assigning also adds the key when it is absent: after a failed parse with no recent files the
  // result is {"recent_files": null}.
  if (s.RecentFiles.empty()) o["recent_files"] = nullptr;
  return o;
}

Json statsJson(const BundleStats& st) {
  Json gpu = Json::object();
  gpu["enabled"] = st.Gpu.Enabled;
  gpu["reason"] = st.Gpu.Reason;
  gpu["profile_recovered"] = st.Gpu.ProfileRecovered;
  Json services = Json::object();
  for (const auto& [name, up] : st.Services) services[name] = up;  // std::map: ascending
  Json o = Json::object();
  o["gpu"] = std::move(gpu);
  o["services"] = std::move(services);
  return o;
}

// The log module owns the record's form; reuse its text.
Json recentErrorsJson(const std::vector<applog::DiagnosticRecord>& records) {
  auto list = base::ParseJson(applog::DiagnosticRecordsJson(records), SIZE_MAX);
  // Anything other than an array falls back to [], so readers of the bundle can rely on the type.
  return list && list->is_array() ? std::move(*list) : Json::array();
}

// Clang also defines __GNUC__, so it has to be tested first or it would be reported as gcc.
std::string compilerVersion() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "gcc " __VERSION__;
#else
  return "unknown";
#endif
}

// Known targets are named at compile time; for others the kernel's machine name is used, which may
// follow another naming (uname says "x86_64" where this says "amd64").
std::string architecture() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#else
  struct utsname u {};
  return ::uname(&u) == 0 ? std::string(u.machine) : "unknown";
#endif
}

// Counts the CPUs the calling thread may run on, not those in the machine: pinned to 2 of 8, it
// gives 2. The fallback may report 0 for "unknown", hence the lower bound of 1.
int64_t cpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
  return std::max<int64_t>(1, std::thread::hardware_concurrency());
}

Json platformJson() {
  Json o = Json::object();
  o["os"] = "linux";
  o["architecture"] = architecture();
  o["compiler"] = compilerVersion();
  o["cpus"] = cpuCount();
  return o;
}

// Threads of this process, from /proc (at least 1: the caller).
int64_t threadCount() {
  // The error_code overloads keep the walk from throwing on a filesystem error. If the folder
  // cannot be opened, n stays 0 and 1 is returned.
  std::error_code ec;
  int64_t n = 0;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return std::max<int64_t>(n, 1);
}

// Bytes of address space the process holds, from /proc/self/statm.
uint64_t processBytes() {
  // The first number in statm is the total size in pages: 1000 pages of 4096 bytes give 4096000.
  // If the file cannot be read, pages stays 0 and so does the result.
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  long page = ::sysconf(_SC_PAGESIZE);
  return pages * static_cast<uint64_t>(page > 0 ? page : 4096);
}

Json runtimeJson() {
  // One reading serves both heap figures, so they describe the same moment. Large mmapped chunks
  // are counted apart in hblkhd, which is why it is added to each.
  struct mallinfo2 mi = ::mallinfo2();
  Json o = Json::object();
  o["threads"] = threadCount();
  // Bytes in chunks handed out, including large mmapped ones.
  o["heap_alloc_bytes"] = static_cast<uint64_t>(mi.uordblks + mi.hblkhd);
  // Bytes the heap holds from the system (arenas and mmapped chunks).
  o["heap_in_use_bytes"] = static_cast<uint64_t>(mi.arena + mi.hblkhd);
  // The allocator keeps no count of live objects.
  o["heap_objects"] = 0;
  o["system_bytes"] = processBytes();
  return o;
}

// Entry time of the bundle: the civil UTC time of created_at.
platform::zip::EntryTime entryTime(base::TimePoint t) {
  using namespace std::chrono;
  // floor rounds towards the earlier day, so the time of day stays non-negative even before 1970.
  // 2026-03-01T09:30:16Z splits into 2026, 3, 1 and 9, 30, 16.
  auto day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss hms(floor<seconds>(t - day));
  return platform::zip::DosTime(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                                static_cast<int>(unsigned(ymd.day())), static_cast<int>(hms.hours().count()),
                                static_cast<int>(hms.minutes().count()),
                                static_cast<int>(hms.seconds().count()));
}

}  // namespace

// Works on its own copy, so the caller's settings keep their paths. An empty export path stays
// empty, which still tells that none was set.
storage::SettingsData SettingsForBundle(storage::SettingsData settings) {
  settings.RecentFiles.clear();
  if (!settings.Export.DefaultPath.empty()) settings.Export.DefaultPath = kRedactedPath;
  return settings;
}

std::vector<std::pair<std::string, std::string>> BundleEntries(const Snapshot& snapshot,
                                                               base::TimePoint created_at) {
  // Keys appear in the order they are assigned, and the tests match that order; moving a line
  // changes the document.
  Json diag = Json::object();
  diag["build"] = buildJson(snapshot.Build);
  diag["settings"] = settingsJson(snapshot.Settings);
  diag["stats"] = statsJson(snapshot.Stats);
  diag["recent_errors"] = recentErrorsJson(snapshot.RecentErrors);
  diag["created_at"] = base::FormatRFC3339Nano(created_at, /*utc=*/true);
  return {
      {"diagnostics.json", base::JsonIndent(diag) + "\n"},
      {"platform.json", base::JsonIndent(platformJson()) + "\n"},
      {"runtime.json", base::JsonIndent(runtimeJson()) + "\n"},
  };
}

base::Status Write(std::string_view path, const Snapshot& snapshot) {
  // Trimming is for this check alone; a path with outer spaces is used as given.
  if (base::TrimSpace(path).empty()) return base::Error("diagnostics output path is empty");
  // Taken once, so that created_at inside the JSON and the entry times of the archive agree.
  const base::TimePoint created =
      snapshot.CreatedAt ? *snapshot.CreatedAt : std::chrono::system_clock::now();
  const auto entries = BundleEntries(snapshot, created);

  const fs::path target(path);
  // A bare name such as "bundle.zip" has no parent, so "." is used. The temporary file must share
  // the target's folder because rename cannot cross filesystems.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (auto st = base::MkdirAll(dir, 0755); !st) {
    return base::Errorf("create diagnostics directory: %w", st.error());
  }
  // From here on this function owns both the descriptor and the temporary file; any new exit below
  // must close the one and remove the other.
  auto created_file = base::CreateExclusive(dir, ".folivant-diagnostics-*.tmp");
  if (!created_file) return base::Errorf("create diagnostics bundle: %w", created_file.error());
  int fd = created_file->fd;
  const fs::path temp = created_file->path;

  // Keeps the earliest failure, which is the cause; later ones would hide it.
  std::optional<base::Error> first;
  {
    // The inner scope ends the writer's life before the descriptor it writes through is closed.
    platform::zip::Writer zip([fd](std::string_view bytes) { return base::WriteAll(fd, bytes); });
    const auto when = entryTime(created);
    for (const auto& [name, text] : entries) {
      if (auto st = zip.Add(name, platform::zip::Method::kDeflate, text, when); !st) {
        first = st.error();
        break;
      }
    }
    if (!first) {
      if (auto st = zip.Finish(); !st) first = st.error();
    }
  }
  // close can report a write error that was delayed until now, so its result decides too, unless
  // something failed earlier.
  if (::close(fd) != 0 && !first) first = base::PathError("close", temp, errno);
  if (first) {
    ::unlink(temp.c_str());
    return base::Errorf("write diagnostics bundle: %w", *first);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // Built before unlink, which could overwrite errno.
    base::Error err = base::PathError("rename", temp, errno);
    ::unlink(temp.c_str());
    return base::Errorf("publish diagnostics bundle: %w", err);
  }
  return base::Ok();
}

}  // namespace folivant::diagnostics
