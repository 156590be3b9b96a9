// The bound file dialogs and the signing-certificate tokens. The native
// dialogs themselves (one at a time, one retry) are openFileDialog and
// saveFileDialog in app.cpp.
#include "app/app.h"
#include "app/internal/signing_tokens.h"
#include "app/paths.h"
#include "base/bytes.h"
#include "base/files.h"
#include "pdf/service/service.h"


namespace folivant::app {

namespace {

using platform::shell::FileDialogOptions;
using platform::shell::FileFilter;

// An error whose text names the certificate's path gets the path replaced:
// where the certificate lives stays out of events and the log.
base::Error withoutPath(const base::Error& err, const std::string& path) {
  std::string text = err.Message();
  // An empty path would match at every position and keep the loop below from ending. An error that
  // does not name the path goes back unchanged, with its causes.
  if (path.empty() || text.find(path) == std::string::npos) return err;
  for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
    text.replace(at, path.size(), "<signing certificate>");
    // Steps over the inserted label, since a short path such as "c" would otherwise be found
    // inside it again and again.
    at += std::string_view("<signing certificate>").size();
  }
  // The new error carries the cleaned text without the old causes, which could still name the
  // path. Invalid input keeps its kind, so it is still classified as such.
  if (base::As<InvalidInput>(err) != nullptr) return errInvalidInput(text);
  return base::Error(text);
}

}  // namespace

// Drops one leading dot and then the blanks around each extension: ".tar.gz" becomes the filter
// "tar.gz" with the pattern "*.tar.gz". An empty list sets no filters.
base::Result<std::string> ExportTopic::OpenFileDialog(const std::vector<std::string>& extensions) {
  FileDialogOptions o;
  for (const std::string& ext : extensions) {
    std::string_view e = ext;
    if (e.starts_with('.')) e.remove_prefix(1);
    std::string name(base::TrimSpace(e));
    o.Filters.push_back(FileFilter{name, "*." + name});
  }
  auto r = app_.openFileDialog(std::move(o));
  if (!r) return base::Unexpected(app_.boundary("open_file_dialog", r.error()));
  return r;
}

base::Result<std::string> ExportTopic::SaveFileDialog(std::string_view filename) {
  FileDialogOptions o;
  o.DefaultFilename = std::string(filename);
  auto r = app_.saveFileDialog(std::move(o));
  if (!r) return base::Unexpected(app_.boundary("save_file_dialog", r.error()));
  return r;
}

base::Result<std::string> ExportTopic::OpenImageDialog() {
  auto fail = [this](const base::Error& e) { return base::Unexpected(app_.boundary("open_image_dialog", e)); };
  FileDialogOptions o;
  o.Title = "Select Image";
  o.Filters = {{"Image Files", "*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.webp;*.svg"},
               {"PNG Files", "*.png"},
               {"JPEG Files", "*.jpg;*.jpeg"},
               {"All Files", "*.*"}};
  auto chosen = app_.openFileDialog(std::move(o));
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::string();
  pdf::DebugLog("OpenImageDialog: Selected file: %s", *chosen);
  initImageExtensions();
  auto abs = validateImageInputPath(*chosen);
  if (!abs) return fail(abs.error());
  // Reads the validated path, not the dialog's text, and the limit holds for the read itself, even
  // if the file has grown since the check.
  auto data = base::ReadFileLimit(*abs, static_cast<uint64_t>(kMaxImageBytes));
  if (!data) return fail(base::Errorf("failed to read image: %w", data.error()));
  pdf::DebugLog("OpenImageDialog: File size: %d bytes", static_cast<int64_t>(data->size()));
  const std::string ext = pathExtension(*abs);
  // SVG is the fallback, so an image type newly accepted by the validator needs its own branch
  // here or it is labelled as SVG.
  std::string media = ext == ".jpg" || ext == ".jpeg" ? "image/jpeg"
                      : ext == ".png"                 ? "image/png"
                      : ext == ".gif"                 ? "image/gif"
                      : ext == ".bmp"                 ? "image/bmp"
                      : ext == ".webp"                ? "image/webp"
                                                      : "image/svg+xml";
  // Base64 turns three bytes into four characters, so 300 bytes of image become 400 characters in
  // the data URL.
  std::string encoded = base::Base64Encode(*data);
  pdf::DebugLog("OpenImageDialog: Base64 length: %d chars", static_cast<int64_t>(encoded.size()));
  return "data:" + media + ";base64," + encoded;
}

// Gives the caller a token in place of the certificate's path. consumePDFSigningCertificate later
// exchanges the token for the file's bytes; a cancelled dialog gives an empty string and issues no
// token.
base::Result<std::string> ExportTopic::SelectPDFSigningCertificate() {
  FileDialogOptions o;
  o.Title = "Select Signing Certificate";
  o.Filters = {{"PKCS#12 Certificates", "*.p12;*.pfx"}};
  auto chosen = app_.openFileDialog(std::move(o));
  if (!chosen) return base::Unexpected(app_.boundary("select_pdf_signing_certificate", chosen.error()));
  if (chosen->empty()) return std::string();
  auto abs = validateSigningCertificatePath(*chosen, "signing certificate");
  if (!abs) {
    // The path is replaced as the dialog gave it and then in its trimmed form, so an error text
    // that uses either one is covered.
    return base::Unexpected(app_.boundary("select_pdf_signing_certificate",
                                     withoutPath(withoutPath(abs.error(), *chosen), std::string(base::TrimSpace(*chosen)))));
  }
  return signing_->issue(*abs);
}

void ExportTopic::DiscardPDFSigningCertificate(std::string_view token) {
  signing_->discard(base::TrimSpace(token));
}

base::Result<std::string> ExportTopic::consumePDFSigningCertificate(std::string_view token) {
  std::string key(base::TrimSpace(token));
  if (key.empty()) return base::Unexpected(errInvalidInput("a signing certificate must be selected"));
  // Taking the token uses it up, even when a check below fails; another attempt needs a new
  // selection.
  const std::string path = signing_->take(key);
  if (path.empty()) return base::Unexpected(errInvalidInput("the selected signing certificate is no longer available"));
  // Checked again because the file can have been removed or replaced since it was selected.
  if (auto abs = validateSigningCertificatePath(path, "signing certificate"); !abs) {
    return base::Unexpected(withoutPath(abs.error(), path));
  }
  auto data = pdf::ReadSigningCertificate(path);
  if (!data) return base::Unexpected(withoutPath(data.error(), path));
  return data;
}

}  // namespace folivant::app
