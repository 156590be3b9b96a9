/*
 * Turns a path handed in as text into a cleaned absolute path, or into an InvalidInput error whose
 * text can be shown as it is. The validators that return a path start with front() and give its
 * result, not the raw text, to the later checks, stopping at the first refusal; the order of the
 * checks therefore decides which message a path with several faults gets. Inputs must exist and
 * are looked up and measured, while outputs may be missing, so walk() examines them and their
 * ancestors up to the root instead. The only shared state is the image extension table, built once
 * and then just read.
 */
#include "app/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "safepath/safepath.h"

namespace folivant::app {
namespace {

std::once_flag imageOnce;
// Never deleted, so a lookup made while static objects are being destroyed at exit still finds it.
std::set<std::string>* imageExts = nullptr;

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because tolower is undefined for the negative values a plain
  // char may hold above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trim(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(ws);
  // Here e is the index of the last kept character, hence the + 1: " a " gives b = 1, e = 1 and a
  // length of 1.
  return std::string(s.substr(b, e - b + 1));
}

base::Error refuse(std::string_view label, std::string_view what) {
  return errInvalidInput(std::string(label) + " " + std::string(what));
}

// Trim, refuse empty and NUL, make absolute and clean.
base::Result<std::string> front(std::string_view path, std::string_view label) {
  std::string p = trim(path);
  if (p.empty()) return base::Unexpected(refuse(label, "path is required"));
  // System calls stop at the first NUL, so lstat would look at a shorter name than the one whose
  // extension was checked.
  if (p.find('\0') != std::string::npos) return base::Unexpected(refuse(label, "path contains invalid characters"));
  // A relative path is resolved against the working directory at the time of the call. getcwd
  // fails when that directory is gone or does not fit the buffer, and the path is then refused.
  if (p[0] != '/') {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) == nullptr) return base::Unexpected(refuse(label, "path is invalid"));
    p = std::string(buf) + "/" + p;
  }
  return safepath::Clean(p);
}

// Both sides are compared in lower case, so ".FOLV" in the list accepts a.folv. Entries need their
// leading dot, and an empty list matches nothing here; validateInputPath tests for that case
// itself.
bool hasExt(const std::string& path, const std::vector<std::string>& exts) {
  std::string e = pathExtension(path);
  for (const auto& a : exts)
    if (lower(a) == e) return true;
  return false;
}

// Goes "/a/b", "/a", "/" and then stays at "/"; walk() stops when the parent equals the path.
std::string parentOf(const std::string& p) {
  auto i = p.find_last_of('/');
  if (i == std::string::npos || i == 0) return "/";
  return p.substr(0, i);
}

// Checks the path and then each ancestor. Parts that do not exist are passed over, so a target in
// a folder still to be made is accepted; with dirs set, a part that exists must be a folder.
base::Status walk(const std::string& abs, std::string_view label, bool dirs) {
  std::string cur = abs;
  for (;;) {
    struct stat st{};
    // lstat does not follow a link in the last part but does follow those before it, so one call
    // on the full path would miss a linked ancestor. For linked/sub the link is found on the
    // second round.
    if (::lstat(cur.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return base::Unexpected(refuse(label, "path must not be a symbolic link"));
      if (dirs && !S_ISDIR(st.st_mode)) return base::Unexpected(refuse(label, "path must be a directory"));
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return base::Unexpected(refuse(label, "path is invalid"));
    } else if (errno == ENOTDIR && dirs) {
      // An ancestor is not a folder; the walk reports it when it gets there.
    }
    std::string parent = parentOf(cur);
    if (parent == cur) return base::Ok();
    cur = parent;
  }
}


}  // namespace

base::Error errInvalidInput(std::string reason) { return base::MakeTyped(InvalidInput{std::move(reason)}); }

void initImageExtensions() {
  std::call_once(imageOnce, [] {
    imageExts = new std::set<std::string>{".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp", ".svg"};
  });
}

// Builds the table itself if nobody has yet, so it does not depend on the call at process start.
// The extension is expected with its dot.
bool isImageExtension(std::string_view ext) {
  initImageExtensions();
  return imageExts->contains(lower(ext));
}

std::string pathExtension(std::string_view path) {
  auto sep = path.find_last_of("/\\");
  auto dot = path.find_last_of('.');
  if (dot == std::string_view::npos) return "";
  // The last dot belongs to a folder name: in "/a.b/c" the dot is at 2 and the separator at 4.
  if (sep != std::string_view::npos && dot < sep) return "";
  return lower(path.substr(dot));
}

base::Status validateRegularInputPath(const std::string& abs, std::string_view label) {
  struct stat st{};
  if (::lstat(abs.c_str(), &st) != 0) return base::Unexpected(refuse(label, "path is invalid"));
  if (S_ISLNK(st.st_mode)) return base::Unexpected(refuse(label, "path must not be a symbolic link"));
  if (!S_ISREG(st.st_mode)) return base::Unexpected(refuse(label, "path must be a regular file"));
  return base::Ok();
}

base::Status validateRegularOutputPath(const std::string& abs, std::string_view label) {
  return walk(abs, label, false);
}

base::Status validateRegularOutputDir(const std::string& abs, std::string_view label) {
  return walk(abs, label, true);
}

base::Result<std::string> validateInputPath(std::string_view path, const std::vector<std::string>& exts,
                                            int64_t maxBytes, std::string_view label) {
  FV_ASSIGN_OR_RETURN(std::string abs, front(path, label));
  if (!exts.empty() && !hasExt(abs, exts))
    return base::Unexpected(refuse(label, "path must use an allowed extension"));
  FV_TRY(validateRegularInputPath(abs, label));
  // The size message becomes the reason unchanged, without the label in front.
  if (auto st = safepath::CheckSize(abs, maxBytes); !st) return base::Unexpected(errInvalidInput(st.error().Message()));
  return abs;
}

base::Result<std::string> validateImageInputPath(std::string_view path) {
  FV_ASSIGN_OR_RETURN(std::string abs, validateInputPath(path, {}, kMaxImageBytes, "image"));
  // Checked after the file itself, so a missing .tiff is reported as an invalid path and not as an
  // unsupported format.
  if (!isImageExtension(pathExtension(abs))) return base::Unexpected(errInvalidInput("unsupported image format"));
  return abs;
}

base::Result<std::string> validateSigningCertificatePath(std::string_view path, std::string_view label) {
  FV_ASSIGN_OR_RETURN(std::string abs, front(path, label));
  if (!hasExt(abs, {".p12", ".pfx"})) return base::Unexpected(refuse(label, "path must use a .p12 or .pfx extension"));
  FV_TRY(validateRegularInputPath(abs, label));
  if (auto st = safepath::CheckSize(abs, kMaxImageBytes); !st)
    return base::Unexpected(errInvalidInput(st.error().Message()));
  return abs;
}

base::Result<std::string> validateOutputFilePath(std::string_view path, std::string_view label,
                                                 const std::vector<std::string>& exts, std::string_view extReason) {
  FV_ASSIGN_OR_RETURN(std::string abs, front(path, label));
  FV_TRY(validateRegularOutputPath(abs, label));
  if (!hasExt(abs, exts)) return base::Unexpected(refuse(label, extReason));
  struct stat st{};
  // A target that does not exist yet passes, and so does an existing regular file; a folder named
  // like "folder.pdf" is caught here, since the walk without dirs lets folders through.
  if (::stat(abs.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return base::Unexpected(refuse(label, "path must be a file, not a directory"));
  return abs;
}

base::Result<std::string> validatePDFOutputPath(std::string_view path, std::string_view label) {
  return validateOutputFilePath(path, label, {".pdf"}, "path must use a .pdf extension");
}

base::Result<std::string> validateTemplateOutputPath(std::string_view path, std::string_view label) {
  return validateOutputFilePath(path, label, {".folv", ".json"}, "path must use .folv or .json extension");
}

// Creates nothing: a folder whose last parts are missing is accepted and returned as a path.
base::Result<std::string> resolveOutputDirectory(std::string_view path, std::string_view label) {
  FV_ASSIGN_OR_RETURN(std::string abs, front(path, label));
  FV_TRY(validateRegularOutputDir(abs, label));
  return abs;
}

}  // namespace folivant::app
