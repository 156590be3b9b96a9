#include "app/bindings.h"

#include "app/bindings_p.h"

namespace folivant::app {
namespace bindings {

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

base::Result<base::Json> NullOr(const base::Status& st) {
  if (!st) return base::Unexpected(st.error());
  return base::Json(nullptr);
}

namespace {

const Table& table() {
  static const Table t = [] {
    Table t;
    AddHostBindings(t);
    AddSettingsBindings(t);
    AddExportBindings(t);
    AddDialogBindings(t);
    AddImportBindings(t);
    AddTemplateBindings(t);
    AddPreviewBindings(t);
    AddDataMergeBindings(t);
    AddToolBindings(t);
    AddOrvaneBindings(t);
    AddDialogWindowBindings(t);
    AddUpdatePrintBindings(t);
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
  if (op == nullptr) return base::Unexpected(base::Errorf("unknown operation %q", name));
  if (argsJSON.empty()) argsJSON = "[]";
  auto parsed = base::ParseJson(argsJSON, kMaxBoundArgumentBytes);
  if (!parsed) return base::Unexpected(app.boundary(op->OperationName, errInvalidInput("arguments are not valid JSON")));
  base::Json args = std::move(*parsed);
  if (!args.is_array()) {
    return base::Unexpected(app.boundary(op->OperationName, errInvalidInput("arguments must be a JSON array")));
  }
  if (args.size() > op->Arity) {
    return base::Unexpected(app.boundary(
        op->OperationName, errInvalidInput(base::Sprintf("%s takes %d arguments, got %d", op->Name,
                                                         static_cast<int>(op->Arity), static_cast<int>(args.size())))));
  }
  while (args.size() < op->Arity) args.push_back(nullptr);
  base::Result<std::string> result = base::Unexpected(base::Error());
  try {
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
  if (!result && base::As<bindings::PlainAnswer>(result.error()) != nullptr) {
    return base::Unexpected(base::Error(result.error().Message()));
  }
  if (!result) return base::Unexpected(app.boundary(op->OperationName, result.error()));
  return result;
}

}  // namespace folivant::app
