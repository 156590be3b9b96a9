// The JSON form of the settings document: writing in the documented key
// order, and merging a file into a document with the loading rules of a
// typed JSON decoder (missing keys keep their values, null changes nothing
// except that it empties the recent-files list, a value of the wrong kind
// fails the whole merge).
#include <cmath>
#include <limits>

#include "base/json_value.h"
#include "storage/settings.h"

namespace folivant::storage {
namespace {

using base::Json;

base::Json RecentFileToJson(const RecentFile& f) {
  Json o = Json::object();
  o["path"] = f.Path;
  o["name"] = f.Name;
  o["type"] = f.Type;
  o["opened_at"] = f.OpenedAt;
  base::SetIfNotEmpty(o, "thumbnail", f.Thumbnail);
  return o;
}

Json SettingsToJson(const SettingsData& d) {
  Json editor = Json::object();
  editor["show_grid"] = d.Editor.ShowGrid;
  editor["snap_to_grid"] = d.Editor.SnapToGrid;
  editor["grid_size"] = d.Editor.GridSize;
  editor["show_rulers"] = d.Editor.ShowRulers;
  editor["show_guides"] = d.Editor.ShowGuides;
  editor["default_zoom"] = d.Editor.DefaultZoom;
  editor["auto_save"] = d.Editor.AutoSave;
  editor["auto_save_delay"] = d.Editor.AutoSaveDelay;
  editor["undo_history_max"] = d.Editor.UndoHistoryMax;

  Json exp = Json::object();
  exp["default_quality"] = d.Export.DefaultQuality;
  exp["embed_fonts"] = d.Export.EmbedFonts;
  exp["compress_pdf"] = d.Export.CompressPDF;
  exp["optimize_pdf"] = d.Export.OptimizePDF;
  exp["default_path"] = d.Export.DefaultPath;

  Json ui = Json::object();
  ui["theme"] = d.UI.Theme;
  ui["sidebar_width"] = d.UI.SidebarWidth;
  ui["property_width"] = d.UI.PropertyWidth;
  ui["show_toolbar"] = d.UI.ShowToolbar;
  ui["language"] = d.UI.Language;
  base::SetIfNotEmpty(ui, "installer_language", d.UI.InstallerLanguage);

  Json diag = Json::object();
  diag["error_reporting"] = d.Diagnostics.ErrorReporting;

  Json recent = Json::array();
  for (const auto& f : d.RecentFiles) recent.push_back(RecentFileToJson(f));

  Json doc = Json::object();
  doc["editor"] = std::move(editor);
  doc["export"] = std::move(exp);
  doc["ui"] = std::move(ui);
  doc["diagnostics"] = std::move(diag);
  doc["recent_files"] = std::move(recent);
  return doc;
}

// The decoder's name of a JSON value's kind.
const char* KindName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "number";
  }
}

base::Error TypeError(const Json& v, std::string_view field, std::string_view type) {
  std::string kind = KindName(v);
  if (v.is_number()) kind = "number " + base::JsonNumber(v.get<double>());
  return base::Errorf("json: cannot unmarshal %s into settings field %s of type %s", kind, field, type);
}

// One decoding step: a field of a known kind read from an object member.
class Merger {
 public:
  // Each reads obj[key] into *out when present and not null.
  base::Status Bool(const Json& obj, const char* key, std::string_view field, bool* out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return base::Ok();
    if (!it->is_boolean()) return TypeError(*it, field, "bool");
    *out = it->get<bool>();
    return base::Ok();
  }
  base::Status Float(const Json& obj, const char* key, std::string_view field, double* out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return base::Ok();
    if (!it->is_number()) return TypeError(*it, field, "float64");
    *out = it->get<double>();
    return base::Ok();
  }
  base::Status Int(const Json& obj, const char* key, std::string_view field, int64_t* out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return base::Ok();
    if (!it->is_number()) return TypeError(*it, field, "int64");
    if (it->is_number_integer()) {
      *out = it->get<int64_t>();
      return base::Ok();
    }
    // The reader gives every number as a double: a whole number in range is
    // the integer it spells, anything else does not fit the field.
    double d = it->get<double>();
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!std::isfinite(d) || d != std::trunc(d) || d < -kTwo63 || d >= kTwo63) {
      return TypeError(*it, field, "int64");
    }
    *out = static_cast<int64_t>(d);
    return base::Ok();
  }
  base::Status String(const Json& obj, const char* key, std::string_view field, std::string* out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return base::Ok();
    if (!it->is_string()) return TypeError(*it, field, "string");
    *out = it->get<std::string>();
    return base::Ok();
  }
  // The section object under `key`, or nullptr when absent or null.
  base::Result<const Json*> Section(const Json& obj, const char* key, std::string_view type) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return static_cast<const Json*>(nullptr);
    if (!it->is_object()) return TypeError(*it, key, type);
    return &*it;
  }
};

base::Status MergeRecentFile(const Json& v, RecentFile* f) {
  Merger m;
  if (v.is_null()) return base::Ok();
  if (!v.is_object()) return TypeError(v, "recent_files", "storage.RecentFile");
  FV_TRY(m.String(v, "path", "recent_files.path", &f->Path));
  FV_TRY(m.String(v, "name", "recent_files.name", &f->Name));
  FV_TRY(m.String(v, "type", "recent_files.type", &f->Type));
  FV_TRY(m.Int(v, "opened_at", "recent_files.opened_at", &f->OpenedAt));
  FV_TRY(m.String(v, "thumbnail", "recent_files.thumbnail", &f->Thumbnail));
  return base::Ok();
}

base::Status MergeInto(const Json& doc, SettingsData* d) {
  Merger m;
  if (doc.is_null()) return base::Ok();
  if (!doc.is_object()) {
    return base::Errorf("json: cannot unmarshal %s into settings of type object", KindName(doc));
  }
  FV_ASSIGN_OR_RETURN(const Json* editor, m.Section(doc, "editor", "storage.EditorSettings"));
  if (editor != nullptr) {
    auto& e = d->Editor;
    FV_TRY(m.Bool(*editor, "show_grid", "editor.show_grid", &e.ShowGrid));
    FV_TRY(m.Bool(*editor, "snap_to_grid", "editor.snap_to_grid", &e.SnapToGrid));
    FV_TRY(m.Float(*editor, "grid_size", "editor.grid_size", &e.GridSize));
    FV_TRY(m.Bool(*editor, "show_rulers", "editor.show_rulers", &e.ShowRulers));
    FV_TRY(m.Bool(*editor, "show_guides", "editor.show_guides", &e.ShowGuides));
    FV_TRY(m.Float(*editor, "default_zoom", "editor.default_zoom", &e.DefaultZoom));
    FV_TRY(m.Bool(*editor, "auto_save", "editor.auto_save", &e.AutoSave));
    FV_TRY(m.Int(*editor, "auto_save_delay", "editor.auto_save_delay", &e.AutoSaveDelay));
    FV_TRY(m.Int(*editor, "undo_history_max", "editor.undo_history_max", &e.UndoHistoryMax));
  }
  FV_ASSIGN_OR_RETURN(const Json* exp, m.Section(doc, "export", "storage.ExportSettings"));
  if (exp != nullptr) {
    auto& x = d->Export;
    FV_TRY(m.String(*exp, "default_quality", "export.default_quality", &x.DefaultQuality));
    FV_TRY(m.Bool(*exp, "embed_fonts", "export.embed_fonts", &x.EmbedFonts));
    FV_TRY(m.Bool(*exp, "compress_pdf", "export.compress_pdf", &x.CompressPDF));
    FV_TRY(m.Bool(*exp, "optimize_pdf", "export.optimize_pdf", &x.OptimizePDF));
    FV_TRY(m.String(*exp, "default_path", "export.default_path", &x.DefaultPath));
  }
  FV_ASSIGN_OR_RETURN(const Json* ui, m.Section(doc, "ui", "storage.UISettings"));
  if (ui != nullptr) {
    auto& u = d->UI;
    FV_TRY(m.String(*ui, "theme", "ui.theme", &u.Theme));
    FV_TRY(m.Int(*ui, "sidebar_width", "ui.sidebar_width", &u.SidebarWidth));
    FV_TRY(m.Int(*ui, "property_width", "ui.property_width", &u.PropertyWidth));
    FV_TRY(m.Bool(*ui, "show_toolbar", "ui.show_toolbar", &u.ShowToolbar));
    FV_TRY(m.String(*ui, "language", "ui.language", &u.Language));
    FV_TRY(m.String(*ui, "installer_language", "ui.installer_language", &u.InstallerLanguage));
  }
  FV_ASSIGN_OR_RETURN(const Json* diag, m.Section(doc, "diagnostics", "storage.DiagnosticsSettings"));
  if (diag != nullptr) {
    FV_TRY(m.String(*diag, "error_reporting", "diagnostics.error_reporting",
                    &d->Diagnostics.ErrorReporting));
  }
  if (auto it = doc.find("recent_files"); it != doc.end()) {
    if (it->is_null()) {
      d->RecentFiles.clear();
    } else if (!it->is_array()) {
      return TypeError(*it, "recent_files", "[]storage.RecentFile");
    } else {
      std::vector<RecentFile> list;
      list.reserve(it->size());
      for (const Json& entry : *it) {
        RecentFile f;
        FV_TRY(MergeRecentFile(entry, &f));
        list.push_back(std::move(f));
      }
      d->RecentFiles = std::move(list);
    }
  }
  return base::Ok();
}

}  // namespace

SettingsData DefaultSettings() { return SettingsData{}; }

std::string SettingsJSON(const SettingsData& data, bool indent) {
  Json doc = SettingsToJson(data);
  return indent ? base::JsonIndent(doc) : base::JsonCompact(doc);
}

base::Status MergeSettingsJSON(std::string_view text, SettingsData* data) {
  // The program's own file is read whole; the reader still needs a bound.
  FV_ASSIGN_OR_RETURN(Json doc, base::ParseJson(text, std::numeric_limits<std::size_t>::max()));
  SettingsData merged = *data;
  FV_TRY(MergeInto(doc, &merged));
  *data = std::move(merged);
  return base::Ok();
}

}  // namespace folivant::storage
