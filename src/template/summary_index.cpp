// The store's summary listing and its persistent index. The index changes
// in memory with every save and deletion of a user template and with every
// listing, and reaches the disk only at the end of a listing that changed
// it; a failed write is retried by the next listing.
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

#include "applog/applog.h"
#include "base/files.h"
#include "base/json_record.h"
#include "base/json_value.h"
#include "template/package_values.h"
#include "template/repository.h"
#include "template/repository_p.h"
#include "template/summary_p.h"

namespace folivant::tmpl {
namespace {

std::filesystem::path indexPath(const std::filesystem::path& base) { return base / kSummaryIndexFile; }

// Thrown by the depth callback to abandon a parse. parseIndexJson catches it itself, so it never
// reaches a caller.
struct tooDeep {};

// The index as JSON with its integers kept as integers; nothing for text
// that is not JSON or nests deeper than the reader's limit.
std::optional<base::Json> parseIndexJson(const std::string& text) {
  // Only the start events are tested. The outermost value has depth 0, so with a limit of N, N
  // nested containers pass and the opening of the next one throws.
  auto depthCap = [](int depth, base::Json::parse_event_t event, base::Json&) {
    if ((event == base::Json::parse_event_t::object_start || event == base::Json::parse_event_t::array_start) &&
        depth >= static_cast<int>(base::kJsonMaxDepth)) {
      throw tooDeep{};
    }
    return true;
  };
  try {
    // Without exceptions a syntax error comes back as a discarded value, which the next line turns
    // into nothing. The exception thrown by the callback still passes through the parser, hence
    // the handlers below.
    base::Json v = base::Json::parse(text.begin(), text.end(), depthCap, /*allow_exceptions=*/false);
    if (v.is_discarded()) return std::nullopt;
    return v;
  } catch (const tooDeep&) {
    return std::nullopt;
  } catch (const base::Json::exception&) {
    return std::nullopt;
  }
}

// The index file {"version":1,"entries":{"<category>/<id>":{"size",
// "modified","summary"}}}: one table per record. An entry that does not
// read is left out of the index, never an error: the index is a cache.
struct IndexRules {
  using At = base::jsonrec::Where;
  // One text serves for every kind of mismatch, because loadSummaryIndex only tests whether an
  // entry was read and drops the error.
  static base::Error Mismatch(const base::Json&, const At&, base::jsonrec::Want) {
    return base::Error("summary index entry");
  }
  static base::Json Write(const Summary& s) { return SummaryToJson(s); }
  // Hands the nested "summary" object to summaryFromJson, so the table below needs no rules for
  // the summary's own fields.
  static base::Status Read(const base::Json& v, const At&, Summary& out) {
    FV_ASSIGN_OR_RETURN(out, summaryFromJson(v));
    return base::Ok();
  }
};

using base::jsonrec::Member;
constexpr base::jsonrec::Field<IndexRules, storedSummary> kStoredSummary[] = {
    Member<&storedSummary::Size>("size"),
    Member<&storedSummary::Modified>("modified"),
    Member<&storedSummary::Summary>("summary"),
};
base::jsonrec::Table<IndexRules, storedSummary> JsonFields(base::jsonrec::Tag<IndexRules, storedSummary>) {
  return kStoredSummary;
}

}  // namespace

std::string summaryIndexJSON(const SummaryIndex& index) {
  base::Json file = base::Json::object();
  file["version"] = 1;
  file["entries"] = base::jsonrec::Write<IndexRules>(index);  // ascending key order
  return base::JsonCompact(file);
}

SummaryIndex loadSummaryIndex(const std::filesystem::path& base_path) {
  SummaryIndex index;
  const std::filesystem::path path = indexPath(base_path);
  struct ::stat st;
  // lstat does not follow a symbolic link, so a link fails the regular-file test, as does a pipe,
  // which could block the read. The limit is given again to ReadFileLimit because the file may
  // grow between the two calls.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSummaryIndexBytes) return index;
  auto text = base::ReadFileLimit(path, kMaxSummaryIndexBytes);
  if (!text) return index;
  // Parsed keeping integers exact: nanosecond times do not survive a double.
  std::optional<base::Json> parsed = parseIndexJson(*text);
  if (!parsed || !parsed->is_object()) return index;
  const base::Json& file = *parsed;
  auto version = file.find("version");
  int64_t v = 0;
  if (version == file.end() || !base::jsonrec::IntegerOf(*version, v) || v != 1) return index;
  auto entries = file.find("entries");
  if (entries == file.end() || !entries->is_object()) return index;

  for (auto it = entries->begin(); it != entries->end(); ++it) {
    const std::string& key = it.key();
    std::size_t slash = key.find('/');
    // Exactly one slash is allowed: "invoice" and "invoice/a/b" are both skipped, "invoice/a" goes
    // on.
    if (slash == std::string::npos || key.find('/', slash + 1) != std::string::npos) continue;
    std::string category = key.substr(0, slash);
    std::string id = key.substr(slash + 1);
    if (!validCategory(category) || !MatchesTemplateID(id)) continue;
    // A missing size, time or summary keeps these values, which no entry
    // may have: the entry is left out.
    storedSummary stored{.Size = -1, .Modified = 0, .Summary = {}};
    if (!base::jsonrec::Read<IndexRules>(it.value(), base::jsonrec::Where{}, stored)) continue;
    const Summary& s = stored.Summary;
    // ListSummaries hands out a stored summary without opening the template file, so a summary
    // that disagrees with its key has to be stopped here.
    if (s.ID != id || s.Category != category || s.Builtin) continue;
    if (stored.Size < 0 || stored.Modified <= 0) continue;
    // s refers into stored and must not be used after this move.
    index.emplace(key, std::move(stored));
  }
  return index;
}

void Repository::recordSummary(const Template& t, const struct ::stat& info) {
  if (t.Builtin) return;
  Summary s = summarize(t);
  std::lock_guard lock(summaryMu);
  // info has to describe the file as it was written for t: ListSummaries compares this size and
  // time with the directory's, and a difference makes it read the file again.
  summaryIndex[summaryIndexKey(t.Category, t.ID)] =
      storedSummary{static_cast<int64_t>(info.st_size), modifiedNanos(info), std::move(s)};
  summaryDirty = true;
}

void Repository::forgetSummary(std::string_view category, std::string_view id) {
  std::lock_guard lock(summaryMu);
  // The dirty flag is set only if an entry was really removed, so forgetting an unknown template
  // causes no write at the next listing.
  if (auto it = summaryIndex.find(summaryIndexKey(category, id)); it != summaryIndex.end()) {
    summaryIndex.erase(it);
    summaryDirty = true;
  }
}

base::Status Repository::saveSummaryIndexLocked() {
  const std::string json = summaryIndexJSON(summaryIndex);
  // The same limit as in loadSummaryIndex, which would ignore a larger file. The flag stays dirty,
  // so each later listing tries again.
  if (static_cast<int64_t>(json.size()) > kMaxSummaryIndexBytes) {
    return base::Errorf("template summary index exceeds %d bytes", kMaxSummaryIndexBytes);
  }
  base::WriteOptions opts;
  opts.mode = 0600;
  opts.sync = true;
  opts.temp_pattern = ".summary-index-*.tmp";
  // A failure returns from here, before the flag is cleared; that is what makes the next listing
  // retry.
  FV_TRY(base::WriteFileAtomic(indexPath(basePath), json, opts));
  summaryDirty = false;
  return base::Ok();
}

// The caller holds summaryMu. A failed write is only logged, since the listing itself is complete
// without the file.
void Repository::persistSummaryIndexLocked() {
  if (!summaryDirty) return;
  if (auto st = saveSummaryIndexLocked(); !st) {
    applog::Default().Warn("Could not persist template summary index", {applog::Err(st.error())});
  }
}

base::Result<std::vector<Summary>> Repository::ListSummaries(std::string_view category) {
  if (!category.empty() && !validCategory(category)) return std::vector<Summary>{};
  // Held to the end, through the reading of files and the write of the index, so recordSummary and
  // forgetSummary wait for a running listing. The lock order is summaryMu first, then mu.
  std::lock_guard lock(summaryMu);

  std::vector<Summary> list;
  std::set<std::string, std::less<>> listed;
  {
    std::shared_lock cacheLock(mu);
    for (const auto& [id, t] : builtins) {
      if (!category.empty() && t.Category != category) continue;
      list.push_back(summarize(t));
      listed.insert(id);
    }
  }

  std::vector<std::string_view> categories;
  if (category.empty()) {
    categories.assign(allCategories.begin(), allCategories.end());
  } else {
    categories.push_back(category);
  }
  std::set<std::string, std::less<>> seen;
  for (std::string_view c : categories) {
    const std::filesystem::path dir = basePath / c;
    bool missing = false;
    auto entries = readCategoryDir(dir, &missing);
    // An unreadable category ends the whole listing before the sweep and the write below. Index
    // changes made so far stay in memory, marked dirty.
    if (!entries) return base::Errorf("failed to read template category %q: %w", c, entries.error());
    for (const DirEntry& e : *entries) {
      // Only plain files: links are never followed, and a special file
      // could block the reader.
      if (!e.stat_ok || !S_ISREG(e.info.st_mode)) continue;
      // The last dot counts and case matters: "a.b.json" gives the id "a.b", while "x.JSON" is
      // passed over.
      std::size_t dot = e.name.find_last_of('.');
      if (dot == std::string::npos || e.name.compare(dot, std::string::npos, ".json") != 0) continue;
      std::string id = e.name.substr(0, dot);
      // An id already listed, by a built-in or an earlier category, hides this file. Its key is
      // then not added to seen, so the sweep below drops an entry it may have.
      if (listed.contains(id) || !MatchesTemplateID(id)) continue;
      std::string key = summaryIndexKey(c, id);
      seen.insert(key);

      const int64_t size = static_cast<int64_t>(e.info.st_size);
      const int64_t modified = modifiedNanos(e.info);
      auto stored = summaryIndex.find(key);
      if (stored != summaryIndex.end() && stored->second.Size == size && stored->second.Modified == modified) {
        list.push_back(stored->second.Summary);
        listed.insert(id);
        continue;
      }
      auto s = readSummary(dir / e.name);
      // The file's own id and category must match its name and directory. A file that fails is
      // left out without an error, and its old entry goes too.
      if (!s || s->ID != id || s->Category != c) {
        if (stored != summaryIndex.end()) {
          summaryIndex.erase(stored);
          summaryDirty = true;
        }
        continue;
      }
      // A file marked built-in is listed but never indexed; an entry left from when it was a user
      // template is removed.
      if (!s->Builtin) {
        // Copies the summary, because the original is moved into the list below.
        summaryIndex[key] = storedSummary{size, modified, *s};
        summaryDirty = true;
      } else if (stored != summaryIndex.end()) {
        summaryIndex.erase(stored);
        summaryDirty = true;
      }
      list.push_back(std::move(*s));
      listed.insert(id);
    }
  }

  // The slash keeps a category from matching another whose name merely begins with it. The empty
  // prefix matches all keys.
  const std::string prefix = category.empty() ? std::string() : std::string(category) + "/";
  for (auto it = summaryIndex.begin(); it != summaryIndex.end();) {
    // Removes entries whose file was not met in this listing. Entries of categories that were not
    // visited must stay, as nothing was learned about their files.
    if (it->first.starts_with(prefix) && !seen.contains(it->first)) {
      it = summaryIndex.erase(it);
      summaryDirty = true;
    } else {
      ++it;
    }
  }
  persistSummaryIndexLocked();
  return list;
}

}  // namespace folivant::tmpl
