// Crash-recovery snapshots through the recovery manager, and the packaged
// fonts of a stored template for the editor's preview.
#include "app/app.h"
#include "app/tool_ops.h"
#include "base/bytes.h"
#include "base/json_value.h"
#include "fontpkg/bundle.h"
#include "recovery/recovery.h"
#include "template/repository.h"
#include "template/template.h"

namespace folivant::app {

base::Json TemplatePreviewFontsToJson(const TemplatePreviewFonts& f) {
  base::Json o = base::Json::object();
  base::Json faces = base::Json::array();
  for (const TemplatePreviewFontFace& face : f.Faces) {
    base::Json j = base::Json::object();
    j["ref"] = face.Ref;
    j["requested"] = face.Requested;
    j["role"] = face.Role;
    j["fileHash"] = face.FileHash;
    faces.push_back(std::move(j));
  }
  o["faces"] = std::move(faces);
  base::Json files = base::Json::object();
  for (const auto& [hash, data] : f.Files) files[hash] = data;
  o["files"] = std::move(files);
  return o;
}

base::Status collectPreviewFonts(const tmpl::Template& t, TemplatePreviewFonts* out) {
  const fontpkg::BundlePtr& bundle = t.FontBundle();
  if (!bundle) return base::Ok();
  // Over every file of the package, before any face is read: the answer
  // travels in one message to the web view.
  if (fontpkg::BundleByteSize(bundle) > kMaxPreviewFontBytes) {
    return base::Unexpected(errInvalidInput("template preview fonts exceed the transfer limit"));
  }
  std::size_t count = 0;
  for (const fontpkg::Binding& binding : t.Fonts) {
    for (std::string_view role : fontpkg::kStyleKeys) {
      auto id = binding.faces.find(std::string(role));
      if (id == binding.faces.end()) continue;
      FV_ASSIGN_OR_RETURN(fontpkg::PackagedFace face, fontpkg::BundleFace(bundle, id->second));
      // A face other than the first of a collection cannot be loaded by
      // the browser.
      if (face.face.face_index != 0) continue;
      if (++count > kMaxPreviewFontFaces) {
        return base::Unexpected(errInvalidInput("too many template preview font faces"));
      }
      if (!out->Files.contains(face.face.sha256)) {
        out->Files.emplace(face.face.sha256, face.bytes ? base::Base64Encode(*face.bytes) : std::string());
      }
      out->Faces.push_back({binding.ref, binding.requested, std::string(role), face.face.sha256});
    }
  }
  return base::Ok();
}

base::Result<std::vector<recovery::Snapshot>> ToolsTopic::GetRecoverySnapshots() {
  FV_ASSIGN_OR_RETURN(recovery::Manager * m, app_.requireRecovery());
  auto listed = m->List();
  if (!listed) return base::Unexpected(app_.boundary("get_recovery_snapshots", listed.error()));
  return listed;
}

base::Status ToolsTopic::SyncRecoverySnapshots(std::vector<recovery::Snapshot> snapshots) {
  FV_ASSIGN_OR_RETURN(recovery::Manager * m, app_.requireRecovery());
  if (auto st = m->Sync(&snapshots); !st) return base::Unexpected(app_.boundary("sync_recovery_snapshots", st.error()));
  return base::Ok();
}

base::Status ToolsTopic::DiscardRecoverySnapshots(const std::vector<std::string>& ids) {
  FV_ASSIGN_OR_RETURN(recovery::Manager * m, app_.requireRecovery());
  if (auto st = m->Discard(ids); !st) return base::Unexpected(app_.boundary("discard_recovery_snapshots", st.error()));
  return base::Ok();
}

base::Result<TemplatePreviewFonts> ToolsTopic::GetTemplatePreviewFonts(std::string_view templateID) {
  constexpr std::string_view op = "get_template_preview_fonts";
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto t = repo->Load(templateID);
  if (!t) return base::Unexpected(app_.boundary(op, t.error()));
  TemplatePreviewFonts answer;
  if (!t->FontBundle()) return answer;
  if (auto st = collectPreviewFonts(*t, &answer); !st) return base::Unexpected(app_.boundary(op, st.error()));
  // Plain on purpose: the interface ignores this failure and keeps the
  // element's own font list, so it is neither classified nor logged.
  if (answer.Faces.empty()) return base::Unexpected(base::Error(std::string(kNoPreviewFacesError)));
  return answer;
}

}  // namespace folivant::app
