// Private to the bindings: the table's entry and the argument readers the
// topics' binding tables (<topic>_topic_bindings.cpp) share. Each topic adds
// its operations through its own static members, called once from
// bindings.cpp in table order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/boundary.h"
#include "base/json_record.h"
#include "base/json_value.h"
#include "template/template.h"

namespace folivant::app::bindings {

// One operation: arguments as a JSON array (padded with nulls to Arity),
// the result as one JSON value.
struct Operation {
  std::string Name;
  std::string OperationName;  // snake case, for argument errors at the boundary
  std::size_t Arity = 0;
  std::function<base::Result<base::Json>(App&, const base::Json& args)> Call;
  // Set instead of Call by an operation whose answer is large: the answer as
  // JSON text written directly, never held as one JSON value.
  std::function<base::Result<std::string>(App&, const base::Json& args)> CallText = nullptr;
  // The argument that is a merge record (RecordArg), or -1: it is read by
  // its digits, as record JSON is on every road, the other arguments as
  // plain numbers.
  int RecordIndex = -1;
};
using Table = std::vector<Operation>;

// Argument readers, one for each kind of argument the operations share: a
// refusal is invalid input naming the argument ("<what> must be ...").
[[nodiscard]] base::Result<std::string> StringArg(const base::Json& args, std::size_t i, std::string_view what);
[[nodiscard]] base::Result<bool> BoolArg(const base::Json& args, std::size_t i, std::string_view what);
// A whole number that fits an int; refused as "<what> <rule>" (the
// operations word the rule in two ways, each kept where it is used).
[[nodiscard]] base::Result<int> IntArg(const base::Json& args, std::size_t i, std::string_view what,
                                       std::string_view rule = "must be a whole number");
// A whole number from 0 to 2^64-1.
[[nodiscard]] base::Result<uint64_t> UnsignedArg(const base::Json& args, std::size_t i, std::string_view what);
// A number; null reads as 0.
[[nodiscard]] base::Result<double> NumberArg(const base::Json& args, std::size_t i, std::string_view what);
// A list of texts; null reads as none. A value that is no list is refused
// with `notList` after the name, an item that is no text with "must be a
// list of strings".
[[nodiscard]] base::Result<std::vector<std::string>> StringListArg(
    const base::Json& args, std::size_t i, std::string_view what,
    std::string_view notList = "must be a list of strings");
// The data record of a merge or an export; null reads as the empty record.
[[nodiscard]] base::Result<base::Record> RecordArg(const base::Json& args, std::size_t i);
// A template; none for null. The reader's refusal follows "template: ".
[[nodiscard]] base::Result<std::optional<tmpl::Template>> TemplateArg(const base::Json& args, std::size_t i);
// A record read by the module that owns it: an object, else "<what> must be
// an object"; the reader's refusal follows "<what>: ".
template <class R, class Reader>
[[nodiscard]] base::Result<R> ObjectArg(const base::Json& args, std::size_t i, std::string_view what,
                                        Reader read) {
  const base::Json& v = args.at(i);
  if (!v.is_object()) return base::Unexpected(errInvalidInput(std::string(what) + " must be an object"));
  base::Result<R> r = read(v);
  if (!r) return base::Unexpected(errInvalidInput(std::string(what) + ": " + r.error().Message()));
  return r;
}

// The dialect of the argument records the operations read through a field
// table: a member of the wrong kind is refused as "<key> must be a string"
// ("must be true or false", "must be a number"); a member absent or null
// keeps its default.
struct ArgRules {
  using At = base::jsonrec::Where;
  static base::Error Mismatch(const base::Json& v, const At& at, base::jsonrec::Want want);
};
template <class R>
using ArgFields = base::jsonrec::Field<ArgRules, R>;
// An argument record read through its table: null reads as the default
// record, a value that is no object is refused as "<what> must be an object".
template <class R>
[[nodiscard]] base::Result<R> FieldsArg(const base::Json& args, std::size_t i, std::string_view what,
                                        base::jsonrec::Table<ArgRules, R> table) {
  R rec{};
  const base::Json& v = args.at(i);
  if (v.is_null()) return rec;
  if (!v.is_object()) return base::Unexpected(errInvalidInput(std::string(what) + " must be an object"));
  FV_TRY((base::jsonrec::ReadRecord<ArgRules, R>(table, v, ArgRules::At{}, rec)));
  return rec;
}

// A Status as a JSON result: null on success.
base::Result<base::Json> NullOr(const base::Status& st);

// An operation's failure answered as it stands, neither classified nor
// logged (an answer the interface is meant to ignore quietly).
struct PlainAnswer {};

}  // namespace folivant::app::bindings
