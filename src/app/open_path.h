// Handing a local file or folder to the desktop's file handler.
//
// Only an existing folder or an existing regular ".pdf" file (any case) is
// handed over, and never a link: the handler would otherwise run or open
// whatever a crafted name points at. The handler is the first "xdg-open" on
// PATH, started with the absolute path as its one argument (an argument
// vector, no shell), and not waited for.
//
// Thread safety: safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::app {

// None, or errInvalidInput naming the label ("download URL is required",
// "download URL is invalid", "download URL must be HTTPS"). The address is
// trimmed and read as a request address (absolute with a scheme, or an
// absolute path; "#" is not split off); only "https" with a host and no
// user information passes, so nothing but a secure web page reaches the
// desktop's browser.
[[nodiscard]] base::Status validateExternalURL(std::string_view address, std::string_view label);

// The absolute path, or errInvalidInput with the first failing check's
// reason: "open path is required", "open path contains invalid
// characters", "open path must be a local file path" (holds "://"), "open
// path is invalid" (cannot be made absolute or nothing is there), "open path
// must not be a symbolic link", "open path must be a file or directory".
[[nodiscard]] base::Result<std::string> validateOpenPath(std::string_view path);

// validateOpenPath, then "open path must be a folder or a PDF file" for any
// file but a ".pdf"; then starts the handler. Answers the absolute path
// handed over. "xdg-open was not found on PATH" when there is no handler.
[[nodiscard]] base::Result<std::string> openFile(std::string_view path);

}  // namespace folivant::app
