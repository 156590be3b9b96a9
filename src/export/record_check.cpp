// The record check: the template's pages walked as the renderer draws them,
// every expression evaluated with notes collected.
#include "export/record_check.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/fmt.h"
#include "base/number_text.h"
#include "base/utf8.h"
#include "expr/expr.h"
#include "i18n/locale.h"
#include "models/element.h"
#include "template/template.h"

namespace folivant::batchexport {
namespace {

// ", which could be 10.125 or 10125 (...)" for a text two readings give
// different numbers; else empty.
std::string ambiguity(const std::string& value) {
  auto two = base::AmbiguousNumberText(value);
  if (!two) return {};
  return base::Sprintf(", which could be %s or %s (the source's numberFormat decides)", two->first, two->second);
}

std::string notANumberText(const expr::EvalNotes::NotANumber& n, std::string_view prefix) {
  std::string field = n.field.empty() ? std::string() : std::string(prefix) + n.field;
  if (std::string why = ambiguity(n.value); !why.empty()) {
    if (field.empty()) return base::Sprintf("%q%s (%s)", n.value, why, n.use);
    return base::Sprintf("%s is %q%s (%s)", field, n.value, why, n.use);
  }
  if (field.empty()) return base::Sprintf("%q is not a number (%s)", n.value, n.use);
  return base::Sprintf("%s is %q, not a number (%s)", field, n.value, n.use);
}

// The scopes a check evaluates in, kept by each thread for the formatting
// locale it checked last: a scope's locale is some dozens of strings, copied
// here once rather than three times for every record of a batch. Only the
// data they point at change from record to record.
struct checkScopes {
  std::string tag;
  std::optional<expr::Scope> formatted;  // texts, with the template's format
  std::optional<expr::Scope> row;        // a bound table's rows, the same format
  std::optional<expr::Scope> english;    // visibility conditions
};

checkScopes& scopesFor(const std::string& tag) {
  thread_local checkScopes kept;
  if (!kept.formatted || kept.tag != tag) {
    kept.formatted = expr::NewScope(nullptr, tag);
    kept.row = expr::Scope{nullptr, kept.formatted->Locale, nullptr};
    kept.tag = tag;
  }
  if (!kept.english) kept.english = expr::NewScope(nullptr, "en");
  return kept;
}

class checker {
 public:
  checker(const tmpl::Template& t, const base::Record& record)
      : record_(record),
        scopes_(scopesFor(t.FormatLocale.empty() ? i18n::DefaultFormattingTag(t.Locale) : t.FormatLocale)),
        scope_(*scopes_.formatted),
        conditionScope_(*scopes_.english) {
    scope_.Data = &record;
    conditionScope_.Data = &record;
    scope_.Notes = conditionScope_.Notes = nullptr;
  }

  RecordCheck Run(const tmpl::Template& t) {
    // A value its source could not read would print as nothing: the record
    // fails, naming the field and the source's reason.
    if (std::optional<std::string> why = hasUnread(record_, 0) ? unreadable(record_, "", 0) : std::nullopt) {
      out_.error = std::move(*why);
      return std::move(out_);
    }
    for (const models::Page& page : t.Pages) {
      for (const models::Element& e : page.Elements) {
        if (out_.error) return std::move(out_);
        if (!e.Visible || !visible(e)) continue;
        element(e);
      }
    }
    return std::move(out_);
  }

 private:
  // The first value of the record its source could not read, as "field
  // "items[2].amount": <why>". Unread values sit no deeper than a declared
  // number format reads (open.cpp), which the walk covers.
  static std::optional<std::string> unreadable(const base::Record& r, const std::string& prefix, int depth) {
    for (const auto& [key, v] : r) {
      if (auto found = unreadableValue(v, prefix + key, depth)) return found;
    }
    return std::nullopt;
  }
  static std::optional<std::string> unreadableValue(const base::Value& v, const std::string& path, int depth) {
    if (const std::string* why = v.Unreadable()) return base::Sprintf("field %q: %s", path, *why);
    if (depth >= kUnreadDepth) return std::nullopt;
    if (v.kind() == base::Value::Kind::Map) return unreadable(v.AsMap(), path + ".", depth + 1);
    if (v.kind() == base::Value::Kind::List) {
      const base::ValueList& list = v.AsList();
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (auto found = unreadableValue(list[i], path + "[" + std::to_string(i + 1) + "]", depth + 1)) return found;
      }
    }
    return std::nullopt;
  }
  static constexpr int kUnreadDepth = 64;
  // The same walk without naming: most records hold no unread value, and
  // their check builds no path text to find that out.
  static bool hasUnread(const base::Record& r, int depth) {
    for (const auto& [key, v] : r) {
      if (hasUnreadValue(v, depth)) return true;
    }
    return false;
  }
  static bool hasUnreadValue(const base::Value& v, int depth) {
    if (v.Unreadable() != nullptr) return true;
    if (depth >= kUnreadDepth) return false;
    if (v.kind() == base::Value::Kind::Map) return hasUnread(v.AsMap(), depth + 1);
    if (v.kind() == base::Value::Kind::List) {
      for (const base::Value& e : v.AsList()) {
        if (hasUnreadValue(e, depth + 1)) return true;
      }
    }
    return false;
  }

  // Whether the element is drawn; a condition that fails to evaluate makes
  // the record fail (the page would show the element regardless).
  bool visible(const models::Element& e) {
    if (base::TrimSpace(e.Condition).empty()) return true;
    expr::EvalNotes notes;
    conditionScope_.Notes = &notes;
    expr::ConditionResult r = expr::EvalConditionIn(e.Condition, conditionScope_);
    conditionScope_.Notes = nullptr;
    if (r.error) {
      fail(base::Sprintf("condition %q of element %q: %s", std::string(base::TrimSpace(e.Condition)),
                         e.Name.empty() ? e.ID : e.Name, r.error->Message()),
           notes, "");
      return false;
    }
    note(notes, "");
    return r.visible;
  }

  void element(const models::Element& e) {
    const models::Binding* binding = e.Binding ? &*e.Binding : nullptr;
    if (e.Type == models::kElementTable) {
      table(e);
      return;
    }
    if (e.Content.empty()) {
      // A bound text or barcode shows the field's value; other elements
      // (images, charts, form fields) have their own stand-ins.
      const bool showsValue = e.Type == models::kElementText || e.Type == models::kElementBarcode;
      if (showsValue && binding != nullptr && !binding->Field.empty() && binding->Fallback.empty() &&
          !expr::Lookup(&record_, binding->Field).found) {
        missing(binding->Field);
      }
      return;
    }
    text(e.Content, scope_, binding != nullptr ? std::string_view(binding->Fallback) : std::string_view(), "");
  }

  // A text with placeholders, evaluated in `scope` (its notes pointed at
  // this text's for the call: a copy would copy the whole locale); fields
  // named in notes get `prefix` (a table row's place in its list).
  void text(std::string_view content, expr::Scope& scope, std::string_view fallback, std::string_view prefix) {
    if (!expr::HasPlaceholder(content)) return;
    expr::EvalNotes notes;
    scope.Notes = &notes;
    expr::RenderResult r = expr::RenderIn(content, scope, fallback);
    scope.Notes = nullptr;
    if (!r.problems.empty()) {
      fail(placeholderOf(r.problems.front(), prefix), notes, prefix);
      return;
    }
    note(notes, prefix);
    for (const std::string& field : notes.missing) missing(std::string(prefix) + field);
  }

  void table(const models::Element& e) {
    if (e.Columns.empty() || !e.Binding || e.Binding->Field.empty()) return;
    const std::string& field = e.Binding->Field;
    expr::LookupResult list = expr::Lookup(&record_, field);
    if (!list.found) {
      // Stored rows stand in for a bound list the record lacks.
      if (e.Rows.empty() && e.Binding->Fallback.empty()) missing(field);
      return;
    }
    if (list.value.Kind != expr::KindList) return;
    int64_t rows = 0;
    // One scope for every row, pointed at each row in turn.
    expr::Scope& rowScope = *scopes_.row;
    rowScope.Notes = nullptr;
    for (std::size_t i = 0; i < list.value.List->size(); ++i) {
      const base::Value& item = (*list.value.List)[i];
      if (item.kind() != base::Value::Kind::Map) continue;
      ++rows;
      const std::string prefix = field + "[" + std::to_string(i + 1) + "].";
      rowScope.Data = &item.AsMap();
      for (const models::TableColumn& c : e.Columns) {
        text(c.Field, rowScope, "", prefix);
        if (out_.error) return;
      }
    }
    const int64_t holds = models::TableRowCapacity(e);
    if (rows > holds) {
      warn(base::Sprintf("table %q has %d rows, its element holds %d; the rest are drawn below it", field, rows,
                         holds));
    }
  }

  // "expr: error" of RenderIn back as the placeholder it came from.
  static std::string placeholderOf(const std::string& problem, std::string_view prefix) {
    std::string out = problem;
    if (const std::size_t colon = problem.find(": "); colon != std::string::npos && problem != "text too long to evaluate bindings") {
      out = "{{" + problem.substr(0, colon) + "}}" + problem.substr(colon);
    }
    if (!prefix.empty()) out = "in " + std::string(prefix.substr(0, prefix.size() - 1)) + ": " + out;
    return out;
  }

  void fail(std::string message, const expr::EvalNotes& notes, std::string_view prefix) {
    std::set<std::string> seen;
    std::string behind;
    for (const auto& n : notes.notNumbers) {
      std::string t = n.field.empty()   ? base::Sprintf("%q", n.value)
                      : n.value.empty() ? base::Sprintf("%s%s is missing", prefix, n.field)
                                        : base::Sprintf("%s%s is %q%s", prefix, n.field, n.value, ambiguity(n.value));
      if (!seen.insert(t).second) continue;
      behind += behind.empty() ? "" : ", ";
      behind += t;
    }
    if (!behind.empty()) message += " (" + behind + ")";
    out_.error = std::move(message);
  }

  void note(const expr::EvalNotes& notes, std::string_view prefix) {
    for (const auto& n : notes.notNumbers) warn(notANumberText(n, prefix));
    for (const auto& l : notes.leftOut) {
      // A line counts once however many totals add it up.
      if (seenLeftOut_.insert(std::string(prefix) + l.field).second) ++out_.linesLeftOut;
      warn(base::Sprintf("%s%s has no value: the line is left out of %s()", prefix, l.field, l.use));
    }
  }

  void warn(std::string text) {
    if (seenWarnings_.insert(text).second) out_.warnings.push_back(std::move(text));
  }

  void missing(std::string field) {
    if (seenMissing_.insert(field).second) out_.missing.push_back(std::move(field));
  }

  const base::Record& record_;
  checkScopes& scopes_;
  expr::Scope& scope_;
  expr::Scope& conditionScope_;
  RecordCheck out_;
  std::set<std::string> seenWarnings_;
  std::set<std::string> seenMissing_;
  std::set<std::string> seenLeftOut_;
};

}  // namespace

RecordCheck CheckRecord(const tmpl::Template& t, const base::Record& record) {
  return checker(t, record).Run(t);
}

}  // namespace folivant::batchexport
