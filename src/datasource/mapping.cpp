/*
 * Turns flat source records into nested merge records and works out which column feeds which
 * template field. Dotted paths are split into pieces and written level by level into a fresh
 * record, so the input record stays as it was. The candidate field paths come from a template's
 * data schema, its bindings and a small scanner over expressions, and automatic mapping matches
 * columns against that list by normalised key. A mapping made this way has the same form as one
 * read from JSON. The functions share no state: results leave through return values or the vectors
 * passed in.
 */
#include "datasource/mapping.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "base/json_value.h"
#include "base/utf8.h"
#include "datasource/cell_values.h"
#include "datasource/datasource.h"
#include "template/template.h"

namespace folivant::datasource {
namespace {

// Empty pieces are kept: "a..b" gives "a", "" and "b". Even an empty path gives one empty piece,
// so the result is never empty, which setNested relies on.
std::vector<std::string> splitDots(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) {
      out.emplace_back(path.substr(start));
      return out;
    }
    out.emplace_back(path.substr(start, dot - start));
    start = dot + 1;
  }
}

// Values inside records are shared and immutable, so each level on the path
// is copied, changed and put back.
void setNested(base::Record& record, const std::vector<std::string>& pieces, std::size_t i,
               const base::Value& value) {
  if (i + 1 == pieces.size()) {
    record.insert_or_assign(pieces[i], value);
    return;
  }
  base::Record child;
  auto it = record.find(pieces[i]);
  // A value here that is not a map is dropped: where "customer" holds "Ann", setting
  // "customer.name" starts from an empty child and the text is gone.
  if (it != record.end() && it->second.kind() == base::Value::Kind::Map) child = it->second.AsMap();
  setNested(child, pieces, i + 1, value);
  record.insert_or_assign(pieces[i], base::Value(std::move(child)));
}

}  // namespace

base::Record ApplyMapping(const base::Record& record, const FieldMapping& mapping) {
  base::Record out;
  for (const auto& [name, value] : record) {
    if (name.find('.') == std::string::npos) {
      out.insert_or_assign(name, value);
    } else {
      setNested(out, splitDots(name), 0, value);
    }
  }
  std::vector<std::pair<std::string, std::string>> mapped;  // (target, column)
  for (const auto& [column, target] : mapping) {
    std::string_view t = base::TrimSpace(target);
    if (!t.empty()) mapped.emplace_back(std::string(t), column);
  }
  // A prefix sorts before its extensions, so "c" is written first and "c.name" then goes inside
  // it; the other way round, "c" would wipe out "c.name". For equal targets the column sorting
  // last wins.
  std::sort(mapped.begin(), mapped.end());
  for (const auto& [target, column] : mapped) {
    // Looked up in the source record, not in out, so no mapping sees what another wrote and a
    // dotted column is found by its full name.
    auto it = record.find(column);
    if (it == record.end()) continue;
    setNested(out, splitDots(target), 0, it->second);
  }
  return out;
}

namespace {

// The set answers whether a path is new, while the list keeps the order in which paths were first
// added. Empty paths are ignored.
struct FieldList {
  std::vector<std::string> list;
  std::set<std::string, std::less<>> seen;
  void add(const std::string& path) {
    if (!path.empty() && seen.insert(path).second) list.push_back(path);
  }
};

// An array's item fields hang directly under the array's path, with no index piece: "items" with
// the item field "qty" gives "items.qty".
void visit(FieldList& out, const std::string& path, const tmpl::DataSchemaField& field) {
  out.add(path);
  for (const auto& [name, child] : field.Fields) visit(out, path + "." + name, child);
  for (const auto& [name, child] : field.Item) visit(out, path + "." + name, child);
}

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
// Dots and digits continue a name, so "customer.name" is scanned as one token rather than two.
bool identPart(char c) { return identStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '.'; }

}  // namespace

void ExpressionFields(std::string_view expression, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < expression.size()) {
    const char c = expression[i];
    if (c == '"' || c == '\'') {
      // A string literal, escapes and all.
      for (++i; i < expression.size() && expression[i] != c; ++i) {
        if (expression[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    // Takes the dots along with the digits, so "12.5" is passed over as a whole and adds no path.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < expression.size() && (std::isdigit(static_cast<unsigned char>(expression[i])) || expression[i] == '.')) ++i;
      continue;
    }
    if (!identStart(c)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < expression.size() && identPart(expression[i])) ++i;
    std::string_view name = expression.substr(start, i - start);
    std::size_t after = i;
    while (after < expression.size() && std::isspace(static_cast<unsigned char>(expression[after]))) ++after;
    // White space may stand before the bracket. Only the called name is dropped; scanning goes on
    // from its end, so "sum(a.b)" still gives "a.b".
    const bool called = after < expression.size() && expression[after] == '(';
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (called || name.empty() || name.front() == '$' || name == "null" || name == "true" || name == "false") continue;
    out.emplace_back(name);
  }
}

void PlaceholderFields(std::string_view text, std::vector<std::string>& out) {
  for (std::size_t open = text.find("{{"); open != std::string_view::npos; open = text.find("{{", open)) {
    const std::size_t close = text.find("}}", open + 2);
    // An opening without its closing braces ends the scan; paths found before it stay in the
    // vector.
    if (close == std::string_view::npos) return;
    ExpressionFields(text.substr(open + 2, close - open - 2), out);
    open = close + 2;
  }
}

std::vector<std::string> TemplateFields(const tmpl::Template& t) {
  FieldList out;
  for (const auto& [name, field] : t.DataSchema) visit(out, name, field);
  for (const auto& page : t.Pages) {
    for (const auto& el : page.Elements) {
      // Columns are named relative to the binding, so an element without one adds nothing here.
      // Its content and condition are still read by the second loop below.
      if (!el.Binding || el.Binding->Field.empty()) continue;
      out.add(el.Binding->Field);
      for (const auto& col : el.Columns) {
        if (col.Field.empty()) continue;
        if (col.Field.find("{{") == std::string::npos) {
          out.add(el.Binding->Field + "." + col.Field);
          continue;
        }
        // Placeholders in a column speak of one row: with the binding "lines", "{{qty}}" becomes
        // "lines.qty".
        std::vector<std::string> row;
        PlaceholderFields(col.Field, row);
        for (const std::string& f : row) out.add(el.Binding->Field + "." + f);
      }
    }
  }
  // The fields the texts, codes and conditions name.
  std::vector<std::string> named;
  for (const auto& page : t.Pages) {
    for (const auto& el : page.Elements) {
      PlaceholderFields(el.Content, named);
      ExpressionFields(el.Condition, named);
    }
  }
  for (const std::string& f : named) out.add(f);
  return out.list;
}

FieldMapping AutoMapFields(const std::vector<std::string>& columns,
                           const std::vector<std::string>& fields) {
  std::map<std::string, std::string> byPath, byLast;
  // A source's rows are the recipients (one invoice or letter per customer),
  // so a bare "City" or "Postcode" is the customer's, not the sender's: a
  // field under "customer" takes a last piece from any field before it.
  const auto customers = [](const std::string& f) { return f.starts_with("customer."); };
  for (const std::string& f : fields) {
    // Assignment lets the last field with a given key win, while the emplace into byLast below
    // keeps the first.
    byPath[normalizeKey(f)] = f;
    std::size_t dot = f.rfind('.');
    std::string last = dot == std::string::npos ? f : f.substr(dot + 1);
    auto [it, added] = byLast.emplace(normalizeKey(last), f);
    // Replaces only a holder outside "customer.", so once a customer field has the key, later
    // customer fields do not displace it.
    if (!added && customers(f) && !customers(it->second)) it->second = f;
  }
  FieldMapping out;
  for (const std::string& c : columns) {
    std::string key = normalizeKey(c);
    // Several columns may get the same field; ApplyMapping then settles which value stays.
    if (auto it = byPath.find(key); it != byPath.end()) {
      out[c] = it->second;
    } else if (auto it2 = byLast.find(key); it2 != byLast.end()) {
      out[c] = it2->second;
    }
  }
  return out;
}

FieldMapping AutoMap(const std::vector<std::string>& columns, const tmpl::Template& t) {
  return AutoMapFields(columns, TemplateFields(t));
}

namespace {

constexpr std::size_t kMaxFieldMappingBytes = 16 << 20;

base::Result<FieldMapping> readFieldMapping(const base::Json& j) {
  if (!j.is_object()) return base::Errorf("%w: mapping must be a JSON object", ErrInvalidSourceConfig);
  FieldMapping m;
  for (const auto& [k, v] : j.items()) {
    // One target that is not a string rejects the whole mapping. Blank strings are accepted here
    // and passed over later by ApplyMapping.
    if (!v.is_string()) return base::Errorf("%w: mapping target of %q must be a string", ErrInvalidSourceConfig, k);
    m[k] = v.get<std::string>();
  }
  return m;
}

}  // namespace

base::Result<FieldMapping> ParseFieldMapping(std::string_view json) {
  auto parsed = base::ParseJson(json, kMaxFieldMappingBytes);
  if (!parsed) return base::Errorf("%w: mapping: %v", ErrInvalidSourceConfig, parsed.error());
  return readFieldMapping(*parsed);
}

base::Result<FieldMapping> ReadFieldMapping(const base::Json& v) {
  // This value did not come through ParseFieldMapping's size check, so the limit is applied here
  // before any entry is copied.
  if (auto st = base::JsonWithinLimit(v, kMaxFieldMappingBytes); !st) {
    return base::Errorf("%w: mapping: %v", ErrInvalidSourceConfig, st.error());
  }
  return readFieldMapping(v);
}

}  // namespace folivant::datasource
