// Private to the bindings: how a topic file adds its operations to the
// table. Each topic has one add function, called once from bindings.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/json_value.h"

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
};
using Table = std::vector<Operation>;

// Argument readers: a refusal is invalid input naming the argument.
[[nodiscard]] base::Result<std::string> StringArg(const base::Json& args, std::size_t i, std::string_view what);
[[nodiscard]] base::Result<bool> BoolArg(const base::Json& args, std::size_t i, std::string_view what);

// A Status as a JSON result: null on success.
base::Result<base::Json> NullOr(const base::Status& st);

void AddHostBindings(Table& table);
void AddSettingsBindings(Table& table);
void AddExportBindings(Table& table);
void AddDialogBindings(Table& table);
void AddImportBindings(Table& table);
void AddTemplateBindings(Table& table);
void AddPreviewBindings(Table& table);
void AddDataMergeBindings(Table& table);
void AddToolBindings(Table& table);
void AddOrvaneBindings(Table& table);
void AddDialogWindowBindings(Table& table);
void AddUpdatePrintBindings(Table& table);

// An operation's failure answered as it stands, neither classified nor
// logged (an answer the interface is meant to ignore quietly).
struct PlainAnswer {};

}  // namespace folivant::app::bindings
