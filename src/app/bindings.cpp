/*
 * Calls the app's operations by name with JSON arguments and returns JSON text or an error. The
 * topics fill one table on first use; CallBound finds the entry, parses the arguments, pads them
 * to the operation's arity and runs it. The argument readers turn single elements into C++ values
 * and refuse wrong types with an invalid-input error. Errors then pass through the core's boundary
 * under the operation's name, except for an unknown operation and for plain answers.
 */
#include "app/bindings.h"

#include <cmath>
#include <limits>

#include "app/bindings_p.h"
#include "base/fmt.h"
#include "base/value_json.h"
#include "template/template_json.h"

namespace folivant::app {
namespace bindings {

// The readers expect `i` to be below the operation's arity; CallBound has padded the array that
// far. An omitted argument therefore arrives as null, which this reader refuses.
base::Result<std::string> StringArg(const base::Json& args, std::size_t i, std::string_view what) {
  const base::Json& v = args.at(i);
  if (!v.is_string()) return base::Unexpected(errInvalidInput(std::string(what) + " must be a string"));
  return v.get<std::string>();
}

base::Result<bool> BoolArg(const base::Json& args, std::size_t i, std::string_view what) {
  const base::Json& v = args.at(i);
  if (!v.is_boolean()) return base::Unexpected(errInvalidInput(std::string(what) + " must be true or false"));
  return v.get<bool>();
}

base::Result<int> IntArg(const base::Json& args, std::size_t i, std::string_view what, std::string_view rule) {
  const base::Json& v = args.at(i);
  if (v.is_number_integer()) {
    const auto n = v.get<int64_t>();
    if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) return static_cast<int>(n);
  } else if (v.is_number_unsigned()) {
    const auto n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(n);
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    // Whole numbers written as floats are accepted: 3.0 gives 3, while 3.5 fails the floor test.
    // The range is tested before the cast, which would be undefined for a value that does not fit.
    if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int>::min() &&
        d <= std::numeric_limits<int>::max()) {
      return static_cast<int>(d);
    }
  }
  return base::Unexpected(errInvalidInput(std::string(what) + " " + std::string(rule)));
}

base::Result<uint64_t> UnsignedArg(const base::Json& args, std::size_t i, std::string_view what) {
  const base::Json& v = args.at(i);
  // Asked first, so values above the signed 64-bit maximum are read whole.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The constant is 2^64, the first value that no longer fits, hence "<". The range tests must
    // come before the casts, which are undefined outside it. Casting back finds fractions: 2.5
    // becomes 2 and is refused.
    if (d >= 0 && d < 18446744073709551616.0 && d == static_cast<double>(static_cast<uint64_t>(d))) {
      return static_cast<uint64_t>(d);
    }
  }
  return base::Unexpected(errInvalidInput(std::string(what) + " must be a non-negative integer"));
}

base::Result<double> NumberArg(const base::Json& args, std::size_t i, std::string_view what) {
  const base::Json& v = args.at(i);
  // A null or omitted number counts as 0, unlike in the integer readers.
  if (v.is_null()) return 0.0;
  if (!v.is_number()) return base::Unexpected(errInvalidInput(std::string(what) + " must be a number"));
  return v.get<double>();
}

base::Result<std::vector<std::string>> StringListArg(const base::Json& args, std::size_t i, std::string_view what,
                                                     std::string_view notList) {
  const base::Json& v = args.at(i);
  std::vector<std::string> out;
  // Null means an empty list, but a single element that is not a string refuses the whole list.
  if (v.is_null()) return out;
  if (!v.is_array()) return base::Unexpected(errInvalidInput(std::string(what) + " " + std::string(notList)));
  for (const base::Json& e : v) {
    if (!e.is_string()) return base::Unexpected(errInvalidInput(std::string(what) + " must be a list of strings"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

base::Result<base::Record> RecordArg(const base::Json& args, std::size_t i) {
  const base::Json& v = args.at(i);
  if (v.is_null()) return base::Record{};
  if (!v.is_object()) return base::Unexpected(errInvalidInput("data must be an object"));
  return base::ValueFromJson(v).AsMap();
}

base::Result<std::optional<tmpl::Template>> TemplateArg(const base::Json& args, std::size_t i) {
  // Success with an empty optional: the caller can tell "no template given" from a template that
  // could not be read, which is an error.
  if (args.at(i).is_null()) return std::optional<tmpl::Template>();
  FV_ASSIGN_OR_RETURN(tmpl::Template t,
                      ObjectArg<tmpl::Template>(args, i, "template", [](const base::Json& v) {
                        return tmpl::ReadTemplateJSON(v);
                      }));
  return std::optional<tmpl::Template>(std::move(t));
}

// Words a wrong field type for the user. A wanted text under the key "name" gives "name must be a
// string"; a want not listed below is called a number.
base::Error ArgRules::Mismatch(const base::Json&, const At& at, base::jsonrec::Want want) {
  const char* kind = "a number";
  if (want == base::jsonrec::Want::kText) kind = "a string";
  if (want == base::jsonrec::Want::kBoolean) kind = "true or false";
  if (want == base::jsonrec::Want::kObject) kind = "an object";
  if (want == base::jsonrec::Want::kList) kind = "a list";
  return errInvalidInput(std::string(at.key) + " must be " + kind);
}

// For operations without a result: success answers JSON null.
base::Result<base::Json> NullOr(const base::Status& st) {
  if (!st) return base::Unexpected(st.error());
  return base::Json(nullptr);
}

namespace {

// Built once, on the first call, and constant afterwards, so pointers from find() stay valid. The
// order of the calls below is the order BoundOperationNames reports.
const Table& table() {
  static const Table t = [] {
    Table t;
    SettingsTopic::bindHostOperations(t);
    SettingsTopic::bindSettingsOperations(t);
    ExportTopic::bindExportOperations(t);
    ExportTopic::bindFileDialogOperations(t);
    ImportsTopic::bindOperations(t);
    TemplatesTopic::bindTemplateOperations(t);
    TemplatesTopic::bindPreviewOperations(t);
    DataMergeTopic::bindOperations(t);
    ToolsTopic::bindOperations(t);
    OrvaneTopic::bindOperations(t);
    SettingsTopic::bindDialogWindowOperations(t);
    UpdatePrintTopic::bindOperations(t);
    return t;
  }();
  return t;
}

const Operation* find(std::string_view name) {
  for (const Operation& op : table()) {
    if (op.Name == name) return &op;
  }
  return nullptr;
}

}  // namespace
}  // namespace bindings

std::vector<std::string> BoundOperationNames() {
  std::vector<std::string> names;
  for (const auto& op : bindings::table()) names.push_back(op.Name);
  return names;
}

bool IsBoundOperation(std::string_view name) { return bindings::find(name) != nullptr; }

base::Result<std::string> CallBound(App& app, std::string_view name, std::string_view argsJSON) {
  const bindings::Operation* op = bindings::find(name);
  // There is no operation yet whose name could go with the error, so it does not pass through the
  // boundary.
  if (op == nullptr) return base::Unexpected(base::Errorf("unknown operation %q", name));
  if (argsJSON.empty()) argsJSON = "[]";
  auto parsed = base::ParseJson(argsJSON, kMaxBoundArgumentBytes);
  if (!parsed) return base::Unexpected(app.core().boundary(op->OperationName, errInvalidInput("arguments are not valid JSON")));
  base::Json args = std::move(*parsed);
  // A negative index means the operation takes no record. is_array() is tested here because the
  // refusal of other JSON comes only further down.
  if (op->RecordIndex >= 0 && args.is_array() && static_cast<std::size_t>(op->RecordIndex) < args.size()) {
    // Read again with every number kept to its digits; only the record
    // takes them, the other arguments keep the plain numbers their readers
    // expect.
    auto digits = base::ParseJsonDigits(argsJSON, kMaxBoundArgumentBytes);
    // If the second reading fails or differs in length, the record from the first one is used.
    if (digits && digits->is_array() && digits->size() == args.size()) {
      args[static_cast<std::size_t>(op->RecordIndex)] = std::move((*digits)[static_cast<std::size_t>(op->RecordIndex)]);
    }
  }
  if (!args.is_array()) {
    return base::Unexpected(app.core().boundary(op->OperationName, errInvalidInput("arguments must be a JSON array")));
  }
  // Too many arguments are an error, too few are not: with arity 3 and one argument given, two
  // nulls are added and each reader decides what null means.
  if (args.size() > op->Arity) {
    return base::Unexpected(app.core().boundary(
        op->OperationName, errInvalidInput(base::Sprintf("%s takes %d arguments, got %d", op->Name,
                                                         static_cast<int>(op->Arity), static_cast<int>(args.size())))));
  }
  while (args.size() < op->Arity) args.push_back(nullptr);
  // Only a starting value; each path through the try and catch replaces it.
  base::Result<std::string> result = base::Unexpected(base::Error());
  try {
    // CallText returns its text as it is, while the value from Call is written as compact JSON
    // here.
    if (op->CallText) {
      result = op->CallText(app, args);
    } else {
      base::Result<base::Json> value = op->Call(app, args);
      result = value ? base::Result<std::string>(base::JsonCompact(*value))
                     : base::Result<std::string>(base::Unexpected(std::move(value.error())));
    }
  } catch (const std::exception& e) {
    // A fault inside an operation answers as an internal failure; the
    // process goes on.
    result = base::Unexpected(base::Errorf("%s panicked: %s", op->Name, e.what()));
  }
  // Must come before the boundary step: a plain answer's message goes to the caller word for word,
  // without the operation's name or a classification.
  if (!result && base::As<bindings::PlainAnswer>(result.error()) != nullptr) {
    return base::Unexpected(base::Error(result.error().Message()));
  }
  if (!result) return base::Unexpected(app.core().boundary(op->OperationName, result.error()));
  return result;
}

}  // namespace folivant::app
