#include <optional>
#include <string>

#include "expr/expr.h"
#include "pdf/content/debug_log.h"
#include "pdf/render/record_values.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

std::optional<base::Value> getFieldValueRaw(const base::Record* record, std::string_view path) {
  if (record == nullptr) return std::nullopt;
  const base::Record* current = record;
  for (;;) {
    const size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    auto it = current->find(part);
    if (it == current->end()) return std::nullopt;
    if (dot == std::string_view::npos) return it->second;
    // Only records are walked into: lists are never indexed.
    if (it->second.kind() != base::Value::Kind::Map) return std::nullopt;
    current = &it->second.AsMap();
    path.remove_prefix(dot + 1);
  }
}

std::string getFieldValue(const base::Record* record, std::string_view path) {
  const std::optional<base::Value> v = getFieldValueRaw(record, path);
  if (!v || v->IsNull()) return "";
  return valueText(*v);
}

std::string Renderer::resolveBindings(std::string_view content, const models::Binding* binding,
                                      const base::Record* record) const {
  if (content.empty() && binding != nullptr) {
    std::string v = getFieldValue(record, binding->Field);
    if (v.empty()) return binding->Fallback;
    return v;
  }
  // A text without placeholders is itself (as RenderIn would give it back):
  // most texts of a page, labels and headings, need no scope.
  if (content.find("{{") == std::string_view::npos) return std::string(content);
  // The scope's locale is a copy of dozens of strings and a shared
  // catalogue: each thread keeps one per formatting locale and only points
  // it at the record, so a page's texts neither copy it nor touch the
  // catalogue's shared count, which all workers would contend for.
  thread_local std::string keptTag;
  thread_local std::optional<expr::Scope> kept;
  if (!kept || keptTag != formatLocale) {
    kept = expr::NewScope(nullptr, formatLocale);
    keptTag = formatLocale;
  }
  expr::Scope& scope = *kept;
  scope.Data = record;
  scope.Notes = nullptr;
  const std::string_view fallback = binding != nullptr ? std::string_view(binding->Fallback) : std::string_view();
  expr::RenderResult r = expr::RenderIn(content, scope, fallback);
  scope.Data = nullptr;
  for (const std::string& problem : r.problems) DebugLog("[Render] binding %s", problem);
  return std::move(r.text);
}

}  // namespace folivant::pdf
