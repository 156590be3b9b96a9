// Bound operations of templates, pages and elements, the page previews and
// the export preflight.
#include "app/bindings_p.h"
#include "app/template_ops.h"
#include "models/models_json.h"
#include "template/summary.h"
#include "template/template_json.h"

namespace folivant::app {

using namespace bindings;

namespace {

// The operations that answer a whole template, and the open results through openResultJson, share
// this conversion, so the interface reads one shape of template from them.
base::Json templateJson(const tmpl::Template& t) { return tmpl::TemplateToJson(t); }

// OpenTemplate and OpenTemplateAtPath both answer through here, so the interface handles a file
// picked in a dialog and a file named by path alike. A new key added here reaches both.
base::Json openResultJson(const OpenTemplateResult& r) {
  base::Json j = base::Json::object();
  j["template"] = templateJson(r.Template);
  j["path"] = r.Path;
  return j;
}

// Turns an empty optional into a null pointer, so what an absent template means is left to the
// member called. The pointer leads into the caller's optional and changes made through it land
// there; the optional has to outlive the call, which it does as a local of each handler.
tmpl::Template* ptr(std::optional<tmpl::Template>& t) { return t ? &*t : nullptr; }

}  // namespace

// An entry holds the name the interface calls, the snake-case name its errors carry, the number of
// arguments and the handler. The handlers capture nothing and get the App on each call, so the
// table can be filled without a topic. Arguments are read in order and before the member runs: the
// first bad one ends the call with its error and nothing has been changed yet.
void TemplatesTopic::bindTemplateOperations(Table& t) {
  t.push_back({"GetTemplates", "get_templates", 1, [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 std::string category;
                 // A JSON null skips the string check and leaves the category empty; any other
                 // value has to pass StringArg.
                 if (!args.at(0).is_null()) {
                   FV_ASSIGN_OR_RETURN(category, StringArg(args, 0, "category"));
                 }
                 FV_ASSIGN_OR_RETURN(auto list, a.templates().GetTemplates(category));
                 // Starts as an array because a default-made JSON value is null: with no templates
                 // the answer is an empty list, not null.
                 base::Json out = base::Json::array();
                 for (const tmpl::Summary& s : list) out.push_back(tmpl::SummaryToJson(s));
                 return out;
               }});
  t.push_back({"GetTemplate", "get_template", 1, [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(tmpl::Template tp, a.templates().GetTemplate(id));
                 return templateJson(tp);
               }});
  // The template is parsed into a local of the handler. SaveTemplate binds fonts and stamps
  // UpdatedAt in that local, but the answer carries no template, so the interface sees the new
  // stamp only after fetching the template again.
  t.push_back({"SaveTemplate", "save_template", 1, [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto tp, TemplateArg(args, 0));
                 return NullOr(a.templates().SaveTemplate(ptr(tp)));
               }});
  t.push_back({"CreateTemplate", "create_template", 3,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // All three texts are read before CreateTemplate runs, so a page size of the
                 // wrong type cannot leave a half-wanted template in the store.
                 FV_ASSIGN_OR_RETURN(std::string name, StringArg(args, 0, "name"));
                 FV_ASSIGN_OR_RETURN(std::string category, StringArg(args, 1, "category"));
                 FV_ASSIGN_OR_RETURN(std::string size, StringArg(args, 2, "page size"));
                 FV_ASSIGN_OR_RETURN(tmpl::Template tp, a.templates().CreateTemplate(name, category, size));
                 return templateJson(tp);
               }});
  t.push_back({"DeleteTemplate", "delete_template", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 return NullOr(a.templates().DeleteTemplate(id));
               }});
  t.push_back({"DuplicateTemplate", "duplicate_template", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(tmpl::Template tp, a.templates().DuplicateTemplate(id));
                 return templateJson(tp);
               }});
  t.push_back({"OpenTemplate", "open_template", 0, [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto r, a.templates().OpenTemplate());
                 // A cancelled dialog is no failure: it answers JSON null, which the interface has
                 // to tell apart from the object with template and path.
                 if (!r) return base::Json(nullptr);
                 return openResultJson(*r);
               }});
  // Shares the error name open_template with OpenTemplate, so a failed opening reads the same
  // whichever way the file was chosen. This one has no cancelled case and answers an object or an
  // error.
  t.push_back({"OpenTemplateAtPath", "open_template", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string path, StringArg(args, 0, "path"));
                 FV_ASSIGN_OR_RETURN(OpenTemplateResult r, a.templates().OpenTemplateAtPath(path));
                 return openResultJson(r);
               }});
  t.push_back({"SaveTemplateToPath", "save_template_to_path", 2,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto tp, TemplateArg(args, 0));
                 FV_ASSIGN_OR_RETURN(std::string path, StringArg(args, 1, "path"));
                 return NullOr(a.templates().SaveTemplateToPath(ptr(tp), path));
               }});
  t.push_back({"SaveTemplateAs", "save_template_as", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto tp, TemplateArg(args, 0));
                 // A cancelled dialog comes back as an empty path and is passed on as an empty
                 // string, not as the null that OpenTemplate answers. The template has been stored
                 // by then, so an empty answer does not mean that nothing was saved.
                 FV_ASSIGN_OR_RETURN(std::string path, a.templates().SaveTemplateAs(ptr(tp)));
                 return base::Json(path);
               }});
  t.push_back({"AddPage", "add_page", 1, [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 // Only the new page is answered, not the whole template; the interface has to add
                 // it to its own copy.
                 FV_ASSIGN_OR_RETURN(models::Page page, a.templates().AddPage(id));
                 return models::PageToJson(page);
               }});
  t.push_back({"RemovePage", "remove_page", 2, [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(std::string page, StringArg(args, 1, "page id"));
                 return NullOr(a.templates().RemovePage(id, page));
               }});
  t.push_back({"AddElement", "add_element", 3, [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(std::string page, StringArg(args, 1, "page id"));
                 // Only read as a string here; whether the type is a known one is for AddElement
                 // to judge.
                 FV_ASSIGN_OR_RETURN(std::string type, StringArg(args, 2, "element type"));
                 FV_ASSIGN_OR_RETURN(models::Element e, a.templates().AddElement(id, page, type));
                 return models::ElementToJson(e);
               }});
  t.push_back({"UpdateElement", "update_element", 3,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(std::string page, StringArg(args, 1, "page id"));
                 // Refuses null, lists and plain values before the parser sees them, so the caller
                 // gets one clear message for a wrong kind of argument.
                 if (!args.at(2).is_object()) return base::Unexpected(errInvalidInput("element must be an object"));
                 auto e = models::ElementFromJson(args.at(2));
                 // Rewraps the parser's error as invalid input, so a malformed element counts as
                 // the caller's mistake, and the prefix tells which argument was at fault.
                 if (!e) return base::Unexpected(errInvalidInput("element: " + e.error().Message()));
                 // No separate element id is passed, unlike RemoveElement: the element itself has
                 // to say which one it replaces.
                 return NullOr(a.templates().UpdateElement(id, page, *e));
               }});
  t.push_back({"RemoveElement", "remove_element", 3,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(std::string page, StringArg(args, 1, "page id"));
                 FV_ASSIGN_OR_RETURN(std::string element, StringArg(args, 2, "element id"));
                 return NullOr(a.templates().RemoveElement(id, page, element));
               }});
}

// The four drawing operations share the error name generate_preview and answer the image as one
// data URL string. They may block, since at most two previews are drawn at once and further calls
// wait for a slot.
void TemplatesTopic::bindPreviewOperations(Table& t) {
  t.push_back({"GeneratePreview", "generate_preview", 2,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(base::Record data, RecordArg(args, 1));
                 FV_ASSIGN_OR_RETURN(std::string url, a.templates().GeneratePreview(id, data));
                 return base::Json(url);
               }, nullptr, 1});
  t.push_back({"GeneratePagePreview", "generate_preview", 3,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(base::Record data, RecordArg(args, 1));
                 // The handler sets no range of its own; a negative index or one past the last
                 // page is passed to the member as it is.
                 FV_ASSIGN_OR_RETURN(int page, IntArg(args, 2, "page index"));
                 FV_ASSIGN_OR_RETURN(std::string url, a.templates().GeneratePagePreview(id, data, page));
                 return base::Json(url);
               }, nullptr, 1});
  // Takes no record: a built-in template is drawn with its own preview data and any other without
  // data, so a catalogue can show pages before the user has loaded anything.
  t.push_back({"GenerateCatalogPagePreview", "generate_preview", 2,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(int page, IntArg(args, 1, "page index"));
                 FV_ASSIGN_OR_RETURN(std::string url, a.templates().GenerateCatalogPagePreview(id, page));
                 return base::Json(url);
               }});
  t.push_back({"GenerateThumbnail", "generate_preview", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(std::string url, a.templates().GenerateThumbnail(id));
                 return base::Json(url);
               }});
  // Works on the stored template named by its id, so edits not yet saved are not checked.
  // CheckTemplateForExport takes the template itself instead.
  t.push_back({"CheckTemplateImages", "check_template_images", 2,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(double dpi, NumberArg(args, 1, "minimum resolution"));
                 FV_ASSIGN_OR_RETURN(auto list, a.templates().CheckTemplateImages(id, dpi));
                 return pdf::ImageResolutionWarningsToJson(list);
               }});
  t.push_back({"CheckTemplateFonts", "check_template_fonts", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(auto list, a.templates().CheckTemplateFonts(id));
                 return pdf::FontSubstitutionsToJson(list);
               }});
  // Takes the whole template, so the check covers the state in the editor, saved or not. The font
  // bundle and bound fonts it changes belong to the handler's local and are dropped with it; only
  // the report goes back.
  t.push_back({"CheckTemplateForExport", "check_template_for_export", 3,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto tp, TemplateArg(args, 0));
                 FV_ASSIGN_OR_RETURN(double dpi, NumberArg(args, 1, "minimum resolution"));
                 // Null means not portable. The argument still has to be present in the list,
                 // because it is fetched by position before the null test, and a value other than
                 // null has to be a boolean.
                 bool portable = false;
                 if (!args.at(2).is_null()) {
                   FV_ASSIGN_OR_RETURN(portable, BoolArg(args, 2, "portable"));
                 }
                 FV_ASSIGN_OR_RETURN(TemplatePreflightReport r, a.templates().CheckTemplateForExport(ptr(tp), dpi, portable));
                 return TemplatePreflightReportToJson(r);
               }});
}

}  // namespace folivant::app
