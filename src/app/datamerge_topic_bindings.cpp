// Bound operations of the data merge (sources, mapping, preview, single and
// batch export) and of the numbering sequences.
#include <cmath>

#include "app/bindings.h"
#include "app/bindings_p.h"
#include "datasource/datasource.h"
#include "datasource/mapping.h"
#include "sequence/sequence.h"

namespace folivant::app {

using namespace bindings;

namespace {

// Passes the value to ReadSourceConfig as it stands, null included: unlike MappingArg and
// IndexArg, a source has no default to fall back on. at() checks the position and throws when the
// array is shorter.
base::Result<datasource::SourceConfig> ConfigArg(const base::Json& args, std::size_t i) {
  return datasource::ReadSourceConfig(args.at(i));
}

// Null gives an empty mapping, so a caller without one need not build an empty object. Any other
// value has to read as a mapping, or its error goes back.
base::Result<datasource::FieldMapping> MappingArg(const base::Json& args, std::size_t i) {
  if (args.at(i).is_null()) return datasource::FieldMapping{};
  return datasource::ReadFieldMapping(args.at(i));
}

// Reads a record index: null is 0, an integer is taken as it is, and a floating-point number is
// accepted when it has no fraction. So 3.0 gives 3, while 2.5 and the string "3" are invalid
// input. The number of rows is not known here, so a negative or too large index is passed on for
// the data merge to deal with.
base::Result<int64_t> IndexArg(const base::Json& args, std::size_t i) {
  const base::Json& v = args.at(i);
  if (v.is_null()) return int64_t{0};
  // get<double>() throws on a string, array or object, so those take NaN instead and are refused
  // just below.
  double d = v.is_number() ? v.get<double>() : std::nan("");
  if (!v.is_number() || !std::isfinite(d) || d != std::trunc(d)) {
    return base::Unexpected(errInvalidInput("record index must be an integer"));
  }
  // Integers skip the double, which holds whole numbers exactly only up to 2^53: 9007199254740993
  // would come back as 9007199254740992.
  if (v.is_number_integer()) return v.get<int64_t>();
  // Far outside the rows either way: such an index picks the first row.
  if (d < -9e18 || d > 9e18) return int64_t{-1};
  // The bounds above keep this cast defined, since int64_t ends near 9.22e18. 4e18 is cast here,
  // while 1e19 has already become -1.
  return static_cast<int64_t>(d);
}

base::Json StringList(const std::vector<std::string>& list) {
  // Starting from an explicit array makes an empty list come out as [], where a
  // default-constructed value would be null.
  base::Json out = base::Json::array();
  for (const std::string& s : list) out.push_back(s);
  return out;
}

}  // namespace

// Appends one entry per operation and leaves the entries already in t alone. An entry holds two
// spellings of the name, the number of arguments its handler reads, and the handler. The handlers
// capture nothing and take the App at call time, so the table is tied to no instance. Argument
// positions are a contract with the callers: to add or move one, change the index, the count and
// the callers together.
void DataMergeTopic::bindOperations(Table& t) {
  t.push_back({"OpenDataSourceDialog", "open_data_source_dialog", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string path, a.datamerge().OpenDataSourceDialog());
                 return base::Json(path);
               }});
  t.push_back({"GetExcelSheets", "get_excel_sheets", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string path, StringArg(args, 0, "workbook path"));
                 FV_ASSIGN_OR_RETURN(auto names, a.datamerge().GetExcelSheets(path));
                 return StringList(names);
               }});
  t.push_back({"LoadDataSource", "load_data_source", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, ConfigArg(args, 0));
                 FV_ASSIGN_OR_RETURN(datasource::Info info, a.datamerge().LoadDataSource(config));
                 return datasource::InfoToJson(info);
               }});
  t.push_back({"TestDatabaseConnection", "test_database_connection", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, ConfigArg(args, 0));
                 // The call has no value to hand back, only success or an error. The config is
                 // moved because nothing uses it afterwards.
                 return NullOr(a.datamerge().TestDatabaseConnection(std::move(config)));
               }});
  t.push_back({"AutoMapFields", "auto_map_fields", 2,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(auto columns, StringListArg(args, 1, "columns"));
                 FV_ASSIGN_OR_RETURN(datasource::FieldMapping m, a.datamerge().AutoMapFields(id, columns));
                 // An explicit object, so that a mapping without matches is {} and not null. Keys
                 // are the columns and values the template fields.
                 base::Json out = base::Json::object();
                 for (const auto& [column, field] : m) out[column] = field;
                 return out;
               }});
  t.push_back({"GetTemplateFields", "get_template_fields", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(auto fields, a.datamerge().GetTemplateFields(id));
                 return StringList(fields);
               }});
  t.push_back({"PreviewMergeRecord", "preview_merge_record", 4,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, ConfigArg(args, 1));
                 FV_ASSIGN_OR_RETURN(datasource::FieldMapping mapping, MappingArg(args, 2));
                 // The index is read before the data merge is called, so a bad index fails without
                 // a preview being started.
                 FV_ASSIGN_OR_RETURN(int64_t index, IndexArg(args, 3));
                 FV_ASSIGN_OR_RETURN(std::string url, a.datamerge().PreviewMergeRecord(id, config, mapping, index));
                 return base::Json(url);
               }});
  t.push_back({"ExportSingleRecord", "export_single_record", 5,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, ConfigArg(args, 1));
                 FV_ASSIGN_OR_RETURN(datasource::FieldMapping mapping, MappingArg(args, 2));
                 FV_ASSIGN_OR_RETURN(int64_t index, IndexArg(args, 3));
                 // Position 4 holds the export options both here and in BatchExport. Position 3
                 // differs: a record index here, the batch options there.
                 FV_ASSIGN_OR_RETURN(ExportOptions options, ExportOptionsFromJSON(args.at(4)));
                 FV_ASSIGN_OR_RETURN(std::string path, a.datamerge().ExportSingleRecord(id, config, mapping, index, options));
                 return base::Json(path);
               }});
  t.push_back({"BatchExport", "batch_export", 5,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, ConfigArg(args, 1));
                 FV_ASSIGN_OR_RETURN(datasource::FieldMapping mapping, MappingArg(args, 2));
                 FV_ASSIGN_OR_RETURN(BatchExportOptions batch, BatchExportOptionsFromJSON(args.at(3)));
                 FV_ASSIGN_OR_RETURN(ExportOptions options, ExportOptionsFromJSON(args.at(4)));
                 // There are three outcomes: an error returns from this line, a success without a
                 // result becomes null below, and a success with a result is converted to JSON.
                 // The test for an empty result has to stay ahead of the dereference.
                 FV_ASSIGN_OR_RETURN(auto result, a.datamerge().BatchExport(id, config, mapping, batch, options));
                 if (!result) return base::Json(nullptr);
                 return BatchExportResultToJson(*result);
               }});
  t.push_back({"CancelBatchExport", "cancel_batch_export", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 // Nothing is reported back, so the null reply does not tell the caller whether a
                 // batch was running.
                 a.datamerge().CancelBatchExport();
                 return base::Json(nullptr);
               }});
  t.push_back({"GetSequences", "get_sequences", 0, [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto list, a.datamerge().GetSequences());
                 return sequence::DefinitionsToJson(list);
               }});
  t.push_back({"SaveSequence", "save_sequence", 1, [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // Held in a plain variable because the error is rewrapped: it becomes invalid
                 // input, and its message gains a prefix that says which argument was wrong.
                 auto def = sequence::ReadDefinitionJSON(args.at(0));
                 // A definition of the wrong shape is the caller's mistake.
                 if (!def) return base::Unexpected(errInvalidInput("sequence definition: " + def.error().Message()));
                 FV_ASSIGN_OR_RETURN(sequence::Definition saved, a.datamerge().SaveSequence(*def));
                 // The reply is built from what SaveSequence returned, not from the argument, so
                 // the caller sees the definition as the data merge holds it.
                 return sequence::DefinitionToJson(saved);
               }});
  t.push_back({"DeleteSequence", "delete_sequence", 1, [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "sequence id"));
                 return NullOr(a.datamerge().DeleteSequence(id));
               }});
  t.push_back({"PeekSequence", "peek_sequence", 1, [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "sequence id"));
                 FV_ASSIGN_OR_RETURN(std::string next, a.datamerge().PeekSequence(id));
                 return base::Json(next);
               }});
  t.push_back({"GetSequenceAudit", "get_sequence_audit", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "sequence id"));
                 FV_ASSIGN_OR_RETURN(auto audit, a.datamerge().GetSequenceAudit(id));
                 return sequence::AuditToJson(audit);
               }});
}

}  // namespace folivant::app
