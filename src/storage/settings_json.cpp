// The JSON form of the settings document: one table per record, in the
// documented key order, walked for writing and for merging a file into a
// document with the loading rules of a typed JSON decoder (missing keys keep
// their values, null changes nothing except that it empties the recent-files
// list, a value of the wrong kind fails the whole merge).
#include <limits>

#include "base/json_record.h"
#include "base/json_value.h"
#include "storage/settings.h"

namespace folivant::storage {
namespace {

using base::Json;
using base::jsonrec::Field;
using base::jsonrec::Member;
using base::jsonrec::Omit;
using base::jsonrec::Want;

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

// Where a value sits: the keys from the document down ("editor.grid_size");
// list items are not named.
struct At {
  std::string path;
  At Key(std::string_view k) const { return At{path.empty() ? std::string(k) : path + "." + std::string(k)}; }
  At Index(std::size_t) const { return *this; }
};

// The type names the errors give for the document's records and lists. The
// texts are the ones settings errors have always shown, so they stay as they
// are.
struct RecordType {
  std::string_view path;
  Want want;
  std::string_view type;
};
constexpr RecordType kRecordTypes[] = {
    {"editor", Want::kObject, "storage.EditorSettings"},
    {"export", Want::kObject, "storage.ExportSettings"},
    {"ui", Want::kObject, "storage.UISettings"},
    {"diagnostics", Want::kObject, "storage.DiagnosticsSettings"},
    {"recent_files", Want::kList, "[]storage.RecentFile"},
    {"recent_files", Want::kObject, "storage.RecentFile"},
};

struct Rules {
  using At = storage::At;
  static base::Error Mismatch(const Json& v, const At& at, Want want) {
    std::string_view type;
    switch (want) {
      case Want::kText: type = "string"; break;
      case Want::kNumber: type = "float64"; break;
      case Want::kInteger: type = "int64"; break;
      case Want::kBoolean: type = "bool"; break;
      case Want::kList:
      case Want::kObject:
        for (const RecordType& r : kRecordTypes) {
          if (r.path == at.path && r.want == want) type = r.type;
        }
        break;
    }
    std::string kind = KindName(v);
    if (v.is_number()) kind = "number " + base::JsonNumber(v.get<double>());
    return base::Errorf("json: cannot unmarshal %s into settings field %s of type %s", kind, at.path, type);
  }
};

template <class T>
using Fields = base::jsonrec::Table<Rules, T>;

constexpr Field<Rules, EditorSettings> kEditor[] = {
    Member<&EditorSettings::ShowGrid>("show_grid"),
    Member<&EditorSettings::SnapToGrid>("snap_to_grid"),
    Member<&EditorSettings::GridSize>("grid_size"),
    Member<&EditorSettings::ShowRulers>("show_rulers"),
    Member<&EditorSettings::ShowGuides>("show_guides"),
    Member<&EditorSettings::DefaultZoom>("default_zoom"),
    Member<&EditorSettings::AutoSave>("auto_save"),
    Member<&EditorSettings::AutoSaveDelay>("auto_save_delay"),
    Member<&EditorSettings::UndoHistoryMax>("undo_history_max"),
};

constexpr Field<Rules, ExportSettings> kExport[] = {
    Member<&ExportSettings::DefaultQuality>("default_quality"),
    Member<&ExportSettings::EmbedFonts>("embed_fonts"),
    Member<&ExportSettings::CompressPDF>("compress_pdf"),
    Member<&ExportSettings::OptimizePDF>("optimize_pdf"),
    Member<&ExportSettings::DefaultPath>("default_path"),
};

constexpr Field<Rules, UISettings> kUI[] = {
    Member<&UISettings::Theme>("theme"),
    Member<&UISettings::SidebarWidth>("sidebar_width"),
    Member<&UISettings::PropertyWidth>("property_width"),
    Member<&UISettings::ShowToolbar>("show_toolbar"),
    Member<&UISettings::Language>("language"),
    Member<&UISettings::InstallerLanguage>("installer_language", Omit::kEmpty),
};

constexpr Field<Rules, DiagnosticsSettings> kDiagnostics[] = {
    Member<&DiagnosticsSettings::ErrorReporting>("error_reporting"),
};

constexpr Field<Rules, RecentFile> kRecentFile[] = {
    Member<&RecentFile::Path>("path"),
    Member<&RecentFile::Name>("name"),
    Member<&RecentFile::Type>("type"),
    Member<&RecentFile::OpenedAt>("opened_at"),
    Member<&RecentFile::Thumbnail>("thumbnail", Omit::kEmpty),
};

constexpr Field<Rules, SettingsData> kSettings[] = {
    Member<&SettingsData::Editor>("editor"),
    Member<&SettingsData::Export>("export"),
    Member<&SettingsData::UI>("ui"),
    Member<&SettingsData::Diagnostics>("diagnostics"),
    Member<&SettingsData::RecentFiles>("recent_files"),
};

// The tables, found by argument-dependent lookup (Rules lives here).
Fields<EditorSettings> JsonFields(base::jsonrec::Tag<Rules, EditorSettings>) { return kEditor; }
Fields<ExportSettings> JsonFields(base::jsonrec::Tag<Rules, ExportSettings>) { return kExport; }
Fields<UISettings> JsonFields(base::jsonrec::Tag<Rules, UISettings>) { return kUI; }
Fields<DiagnosticsSettings> JsonFields(base::jsonrec::Tag<Rules, DiagnosticsSettings>) { return kDiagnostics; }
Fields<RecentFile> JsonFields(base::jsonrec::Tag<Rules, RecentFile>) { return kRecentFile; }

// Reads the document into *d: sections are merged into what *d holds.
base::Status MergeInto(const Json& doc, SettingsData* d) {
  if (doc.is_null()) return base::Ok();
  if (!doc.is_object()) {
    return base::Errorf("json: cannot unmarshal %s into settings of type object", KindName(doc));
  }
  FV_TRY((base::jsonrec::ReadRecord<Rules, SettingsData>(kSettings, doc, At{}, *d)));
  // Unlike every other member, a null list of recent files empties it.
  if (auto it = doc.find("recent_files"); it != doc.end() && it->is_null()) d->RecentFiles.clear();
  return base::Ok();
}

}  // namespace

SettingsData DefaultSettings() { return SettingsData{}; }

Json SettingsToJson(const SettingsData& data) { return base::jsonrec::WriteRecord<Rules, SettingsData>(kSettings, data); }

std::string SettingsJSON(const SettingsData& data, bool indent) {
  Json doc = SettingsToJson(data);
  return indent ? base::JsonIndent(doc) : base::JsonCompact(doc);
}

base::Status MergeSettingsJSON(std::string_view text, SettingsData* data) {
  // The program's own file is read whole; the reader still needs a bound.
  FV_ASSIGN_OR_RETURN(Json doc, base::ParseJson(text, std::numeric_limits<std::size_t>::max()));
  return MergeSettingsValue(doc, data);
}

base::Status MergeSettingsValue(const Json& doc, SettingsData* data) {
  SettingsData merged = *data;
  FV_TRY(MergeInto(doc, &merged));
  *data = std::move(merged);
  return base::Ok();
}

}  // namespace folivant::storage
