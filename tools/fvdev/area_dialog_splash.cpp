// fvdev app dialog-height and fvdev shell splash-fit, frost-mask and fade:
// the content sizing of dialog windows and the splash's picture work,
// without a display.
#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/dialog_windows.h"
#include "app/splash.h"
#include "base/json_value.h"
#include "fvdev.h"

namespace folivant {

namespace {

// Exposes the dialog sizing and splash picture calculations to the shell, so they can be run with
// plain numbers and no window. Each operation turns its arguments into integers with intArg, which
// accepts only a complete decimal int: "12px", an empty string and a value too large for int are
// all errors. The results are printed as one line of JSON.
base::Result<int> intArg(const std::string& s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return base::Unexpected(base::Errorf("not a whole number: %q", s));
  return v;
}

}  // namespace

FVDEV_OPERATION(app, dialog_height,
                "MESSAGE.json|- CURRENT MAX: the height a content-sized dialog takes for its page's layout "
                "message; {\"ok\":true,\"height\":N} or {\"ok\":false}") {
  if (args.size() != 3) return fvdev::UsageError();
  std::string message;
  if (args[0] == "-") {
    message = fvdev::ReadAll(in);
  } else {
    // Binary mode passes the bytes on unchanged, with no line-end translation on Windows.
    std::ifstream f(args[0], std::ios::binary);
    if (!f) return base::Unexpected(base::Errorf("cannot read %q", args[0]));
    std::ostringstream ss;
    ss << f.rdbuf();
    message = ss.str();
  }
  FV_ASSIGN_OR_RETURN(int current, intArg(args[1]));
  FV_ASSIGN_OR_RETURN(int max, intArg(args[2]));
  base::Json j = base::Json::object();
  // A message that does not parse has no height.
  std::optional<int> h;
  // A message that is too long or malformed leaves h empty, as does one for which
  // layoutDialogHeight gives no height. All of these print {"ok":false} and still count as
  // success; only bad arguments or an unreadable file fail the operation.
  if (auto m = base::ParseJson(message, app::kMaxDialogMessageBytes)) h = app::layoutDialogHeight(*m, current, max);
  j["ok"] = h.has_value();
  if (h) j["height"] = *h;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(shell, splash_fit,
                "IW IH LEFT TOP RIGHT BOTTOM: the splash picture's size and position in the work area; "
                "{width, height, x, y}") {
  if (args.size() != 6) return fvdev::UsageError();
  int v[6];
  for (int i = 0; i < 6; ++i) {
    // Stops at the first bad number, so v is complete before it is used.
    FV_ASSIGN_OR_RETURN(v[i], intArg(args[i]));
  }
  // Only the picture's size is checked; the work area's edges are passed on as given and may be
  // negative.
  if (v[0] <= 0 || v[1] <= 0) return base::Unexpected(base::Error("the picture's size must be positive"));
  app::splashPlacement p = app::placeSplash(v[0], v[1], app::splashRect{v[2], v[3], v[4], v[5]});
  base::Json j = base::Json::object();
  j["width"] = p.width;
  j["height"] = p.height;
  j["x"] = p.x;
  j["y"] = p.y;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(shell, frost_mask,
                "W H ALPHA...: the frosting mask of a W × H picture with these alphas (row by row, W × H "
                "values 0-255), as a JSON list") {
  if (args.size() < 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int w, intArg(args[0]));
  FV_ASSIGN_OR_RETURN(int h, intArg(args[1]));
  // The upper bound keeps W × H at 16777216 or less, so neither the pixel count nor the four-byte
  // buffer size below can overflow.
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return base::Unexpected(base::Error("W and H must be 1 to 4096"));
  const std::size_t n = static_cast<std::size_t>(w) * h;
  // The two extra arguments are W and H themselves: a 2 × 2 picture takes 6 arguments in all. This
  // check also makes args[i + 2] in the loop valid.
  if (args.size() != n + 2) return base::Unexpected(base::Errorf("need %d alphas, got %d", n, args.size() - 2));
  // Four bytes a pixel, with blue, green and red left at zero, since the caller supplies alphas
  // only.
  std::vector<uint8_t> bgra(n * 4, 0);
  for (std::size_t i = 0; i < n; ++i) {
    FV_ASSIGN_OR_RETURN(int a, intArg(args[i + 2]));
    if (a < 0 || a > 255) return base::Unexpected(base::Errorf("alpha out of range: %d", a));
    // Alpha is the last byte of each pixel, so pixel 2 is stored at index 11. The range check
    // above keeps the cast from wrapping, as 256 would become 0.
    bgra[i * 4 + 3] = static_cast<uint8_t>(a);
  }
  base::Json j = base::Json::array();
  // Widened to int so that each mask byte is added as a JSON number.
  for (uint8_t m : app::frostMask(bgra, w, h)) j.push_back(static_cast<int>(m));
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(shell, fade, ": the splash's fade-out alphas, as a JSON list") {
  if (!args.empty()) return fvdev::UsageError();
  base::Json j = base::Json::array();
  for (int a : app::fadeAlphas()) j.push_back(a);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
