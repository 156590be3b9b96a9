/*
 * Works out dialog window values without touching a window: it checks ids, builds the creation
 * options from the kind table, turns a page's layout report into a height and finds the matching
 * top edge. Malformed input gives false or no value, not an error.
 */
#include "app/dialog_windows.h"

#include <algorithm>
#include <cmath>

#include "app/dialog_kinds.h"
#include "base/json_value.h"

namespace folivant::app {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isHyphenated(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !isHex(t[i])) return false;
  }
  return true;
}

// A positive finite JSON number.
std::optional<double> positive(const base::Json& v) {
  if (!v.is_number()) return std::nullopt;
  double d = v.get<double>();
  if (!std::isfinite(d) || d <= 0) return std::nullopt;
  return d;
}

}  // namespace

// The length picks the form, and the wrapped forms are cut down to their 36 characters first. The
// prefix must be all lower or all upper case; "Urn:uuid:" fails.
bool isUUID(std::string_view t) {
  if (t.size() == 32) return std::all_of(t.begin(), t.end(), isHex);
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') return isHyphenated(t.substr(1, 36));
  if (t.size() == 45 && (t.starts_with("urn:uuid:") || t.starts_with("URN:UUID:"))) return isHyphenated(t.substr(9));
  return isHyphenated(t);
}

std::string queryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum is undefined for negative values and the shift below must give an
  // index from 0 to 15.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

platform::shell::WindowOptions dialogWindowOptions(std::string_view id, std::string_view kind, std::string_view title) {
  platform::shell::WindowOptions o;
  o.Name = "dialog-" + std::string(id);
  o.Title = std::string(title);
  o.URL = "/dialog/?id=" + queryEscape(id) + "&kind=" + queryEscape(kind);
  dialogWindowSize size = dialogSize(kind).value_or(dialogWindowSize{});
  o.Width = size.width;
  o.Height = size.height;
  o.MinWidth = 360;
  o.MinHeight = dialogMinHeight(kind);
  o.Frameless = true;
  o.Resizable = true;
  o.Hidden = true;
  o.Background = platform::shell::RGBA{24, 24, 27, 255};
  o.CloseButton = kind != "progress" && kind != "recovery";
  o.DefaultContextMenu = false;
  return o;
}

std::optional<int> layoutDialogHeight(const base::Json& m, int currentHeight, int maxHeight) {
  if (!m.is_object()) return std::nullopt;
  if (currentHeight <= 0 || maxHeight < kMinContentSizedDialogHeight) return std::nullopt;
  // operator[] on a const object requires the key to exist, so both are checked before use.
  if (!m.contains("contentHeight") || !m.contains("viewport")) return std::nullopt;
  auto content = positive(m["contentHeight"]);
  const base::Json& vp = m["viewport"];
  if (!content || !vp.is_array() || vp.size() != 3) return std::nullopt;
  std::optional<double> inner[3];
  for (std::size_t i = 0; i < 3; ++i) {
    inner[i] = positive(vp[i]);
    if (!inner[i]) return std::nullopt;
  }
  // With a current height of 260 and an inner height of 220 the frame is 40; content of 130.2 then
  // gives 170.2, rounded up to 171.
  const double frame = std::max(0.0, static_cast<double>(currentHeight) - *inner[1]);
  const double candidate = std::ceil(frame + *content);
  if (!std::isfinite(candidate)) return std::nullopt;
  return static_cast<int>(std::max(static_cast<double>(kMinContentSizedDialogHeight),
                                   std::min(static_cast<double>(maxHeight), candidate)));
}

int resizedDialogY(int y, int h, int newHeight, const std::optional<platform::shell::WorkArea>& area) {
  // Half the height difference moves the top: 260 to 170 at y 390 gives 435.
  int y2 = y + (h - newHeight) / 2;
  if (area && area->Height > 0) {
    const int top = area->Y;
    // The inner max keeps the top edge visible when the dialog is taller than the area.
    if (y2 < top) y2 = top;
    else y2 = std::min(y2, std::max(top, top + area->Height - newHeight));
  }
  return y2;
}

}  // namespace folivant::app
