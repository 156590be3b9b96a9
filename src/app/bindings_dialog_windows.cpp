// Bound operations of the dialog windows. Their failures are plain texts
// the interface's dialog code reads as they are.
#include "app/bindings_p.h"

namespace folivant::app::bindings {

namespace {

// The operations' failures as plain answers, their texts unchanged.
base::Error plain(const base::Error& err) { return base::MakeTyped(PlainAnswer{}, err.Message()); }
base::Result<base::Json> nullOrPlain(const base::Status& st) {
  if (!st) return base::Unexpected(plain(st.error()));
  return base::Json(nullptr);
}

// A text argument; anything else fails as the operations' own refusal.
base::Result<std::string> text(const base::Json& args, std::size_t i, std::string_view error) {
  if (!args[i].is_string()) return base::Unexpected(plain(base::Error(std::string(error))));
  return args[i].get<std::string>();
}

}  // namespace

void AddDialogWindowBindings(Table& t) {
  t.push_back({"OpenDialogWindow", "open_dialog_window", 3,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, text(args, 0, "invalid dialog window"));
                 FV_ASSIGN_OR_RETURN(std::string kind, text(args, 1, "invalid dialog window"));
                 std::string title = args[2].is_string() ? args[2].get<std::string>() : std::string();
                 return nullOrPlain(a.settings().OpenDialogWindow(id, kind, title));
               }});
  t.push_back({"ShowDialogWindow", "show_dialog_window", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, text(args, 0, "invalid dialog session"));
                 return nullOrPlain(a.settings().ShowDialogWindow(id));
               }});
  t.push_back({"DialogWindowMessage", "dialog_window_message", 2,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, text(args, 0, "dialog window is closed"));
                 return nullOrPlain(a.settings().DialogWindowMessage(id, base::JsonCompact(args[1])));
               }});
  t.push_back({"CloseDialogWindow", "close_dialog_window", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // An id that is not a text cannot be open: nothing to close.
                 if (!args[0].is_string()) return base::Json(nullptr);
                 return nullOrPlain(a.settings().CloseDialogWindow(args[0].get<std::string>()));
               }});
}

}  // namespace folivant::app::bindings
