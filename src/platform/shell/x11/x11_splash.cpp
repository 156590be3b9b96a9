/*
 * Drives one splash window over its own Xlib connection. OpenSplashWindow connects and prepares
 * the close atom; the caller can then ask for the work area and the pixels beneath, create the
 * window, paint it and show it. Create has to come before Paint and Show, since both use the
 * window it stores. WaitForClose blocks on the event queue until RequestClose, called from another
 * thread, sends a client message to that window. Destroying the object releases the X resources
 * first and the connection last.
 */
#include "platform/shell/x11/x11_splash.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
// Xlib's `Status` macro would hide the program's own.
#undef Status

#include <algorithm>
#include <cstring>
#include <mutex>

namespace folivant::platform::shell::x11 {

namespace {

class X11SplashWindow final : public SplashWindow {
 public:
  struct Impl;
  explicit X11SplashWindow(std::unique_ptr<Impl> impl);
  ~X11SplashWindow() override;
  X11SplashWindow(const X11SplashWindow&) = delete;
  X11SplashWindow& operator=(const X11SplashWindow&) = delete;

  Rect ActiveWorkArea() override;
  std::optional<std::vector<uint8_t>> CaptureRoot(int x, int y, int w, int h) override;
  base::Status Create(int x, int y, int w, int h) override;
  base::Status Paint(std::span<const uint8_t> bgra, int alpha) override;
  void Show() override;
  bool WaitForClose() override;
  void RequestClose() override;

 private:
  std::unique_ptr<Impl> impl_;
};

// Owns the connection and everything made on it. Zero or null means "not made yet", which lets the
// destructor clean up after a Create that failed or never ran.
struct X11SplashWindow::Impl {
  Display* dpy = nullptr;
  int screen = 0;
  Window root = 0;
  Window win = 0;
  Colormap cmap = 0;
  Visual* visual = nullptr;
  GC gc = nullptr;
  Atom closeAtom = 0;
  int w = 0, h = 0;
  std::mutex mu;  // guards win for RequestClose
};

X11SplashWindow::X11SplashWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace

base::Result<std::unique_ptr<SplashWindow>> OpenSplashWindow() {
  static std::once_flag threads;
  // XInitThreads has to run before other Xlib calls in order to protect the connection when
  // RequestClose uses it while WaitForClose is blocked on it.
  std::call_once(threads, [] { XInitThreads(); });
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return base::Unexpected(base::Error("cannot open the X display"));
  auto impl = std::make_unique<X11SplashWindow::Impl>();
  impl->dpy = dpy;
  impl->screen = DefaultScreen(dpy);
  impl->root = RootWindow(dpy, impl->screen);
  impl->closeAtom = XInternAtom(dpy, "_FOLIVANT_SPLASH_CLOSE", False);
  return std::unique_ptr<SplashWindow>(new X11SplashWindow(std::move(impl)));
}

namespace {

// Clearing win under the lock turns a RequestClose that gets the lock afterwards into a no-op. The
// colormap and the window go before the display, because freeing them needs the connection.
X11SplashWindow::~X11SplashWindow() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.gc != nullptr) XFreeGC(d.dpy, d.gc);
    if (d.win != 0) XDestroyWindow(d.dpy, d.win);
    d.win = 0;
  }
  if (d.cmap != 0) XFreeColormap(d.dpy, d.cmap);
  XCloseDisplay(d.dpy);
}

// Picks the area in order of preference: the desktop's work area cut to the pointer's monitor,
// that monitor alone, the uncut work area, and finally the whole screen. Rect holds edges, so
// widths and heights are added to the origins.
Rect X11SplashWindow::ActiveWorkArea() {
  Impl& d = *impl_;
  Rect whole{0, 0, DisplayWidth(d.dpy, d.screen), DisplayHeight(d.dpy, d.screen)};
  Window rootRet = 0, child = 0;
  int px = 0, py = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // False when the pointer is on another X screen; the loop below then selects no monitor.
  const bool pointer = XQueryPointer(d.dpy, d.root, &rootRet, &child, &px, &py, &wx, &wy, &mask) != 0;

  // The Xinerama screen under the pointer, when there are several.
  std::optional<Rect> monitor;
  int count = 0;
  if (XineramaIsActive(d.dpy)) {
    if (XineramaScreenInfo* screens = XineramaQueryScreens(d.dpy, &count)) {
      for (int i = 0; pointer && i < count; ++i) {
        const auto& s = screens[i];
        // Right and bottom edges are exclusive, so a pointer at x = 1920 belongs to the monitor
        // starting there, not to the one ending there.
        if (px >= s.x_org && px < s.x_org + s.width && py >= s.y_org && py < s.y_org + s.height) {
          monitor = Rect{s.x_org, s.y_org, s.x_org + s.width, s.y_org + s.height};
        }
      }
      XFree(screens);
    }
  }

  // The desktop's work area covers all screens; it counts when there is one
  // screen, and is cut to the pointer's screen otherwise.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // True asks only for an existing atom: if nobody has ever interned the name, the result is None
  // and the property cannot be set.
  Atom workarea = XInternAtom(d.dpy, "_NET_WORKAREA", True);
  std::optional<Rect> desktop;
  if (workarea != None &&
      XGetWindowProperty(d.dpy, d.root, workarea, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr) {
    if (format == 32 && items >= 4) {
      // Xlib hands back format 32 items as an array of long, even where long has 64 bits, so
      // reading them as 32-bit integers would give wrong values. The four are x, y, width and
      // height.
      const long* v = reinterpret_cast<const long*>(data);
      if (v[2] > 0 && v[3] > 0) {
        desktop = Rect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
                       static_cast<int>(v[1] + v[3])};
      }
    }
    XFree(data);
  }
  if (monitor && count > 1) {
    if (desktop) {
      // Intersects the two. A monitor spanning x 1920 to 3840 and y 0 to 1080, with a work area of
      // 0,32 to 3840,1080, gives 1920,32 to 3840,1080. An empty intersection falls back to the
      // whole monitor.
      Rect r{std::max(monitor->left, desktop->left), std::max(monitor->top, desktop->top),
             std::min(monitor->right, desktop->right), std::min(monitor->bottom, desktop->bottom)};
      if (r.right > r.left && r.bottom > r.top) return r;
    }
    return *monitor;
  }
  if (desktop) return *desktop;
  if (monitor) return *monitor;
  return whole;
}

std::optional<std::vector<uint8_t>> X11SplashWindow::CaptureRoot(int x, int y, int w, int h) {
  Impl& d = *impl_;
  // Only the part on the root window can be read.
  const int rw = DisplayWidth(d.dpy, d.screen), rh = DisplayHeight(d.dpy, d.screen);
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > rw || y + h > rh) return std::nullopt;
  XImage* img = XGetImage(d.dpy, d.root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (img == nullptr) return std::nullopt;
  std::vector<uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  // True when the server's pixels already lie in memory as B, G, R and a fourth byte, so whole
  // rows can be copied. Other layouts go through XGetPixel one pixel at a time.
  const bool direct = img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
                      img->blue_mask == 0xff && img->byte_order == LSBFirst;
  for (int j = 0; j < h; ++j) {
    uint8_t* o = out.data() + static_cast<std::size_t>(j) * w * 4;
    if (direct) {
      // Source rows are stepped by bytes_per_line, which may include padding; the output rows are
      // packed.
      std::memcpy(o, img->data + static_cast<std::size_t>(j) * img->bytes_per_line, static_cast<std::size_t>(w) * 4);
      // The fourth byte of a root pixel need not hold an alpha value, so it is set to opaque.
      for (int i = 0; i < w; ++i) o[4 * i + 3] = 255;
      continue;
    }
    for (int i = 0; i < w; ++i) {
      const unsigned long p = XGetPixel(img, i, j);
      // Stretches a masked channel to 0-255. With mask 0xf800 the shift is 11 and max is 31, so a
      // raw 16 becomes 16 * 255 / 31 = 131. The zero check keeps the shift loop from running
      // forever.
      auto channel = [p](unsigned long m) -> uint8_t {
        if (m == 0) return 0;
        int shift = 0;
        while (((m >> shift) & 1) == 0) ++shift;
        const unsigned long max = m >> shift;
        return static_cast<uint8_t>(((p & m) >> shift) * 255 / max);
      };
      o[4 * i + 0] = channel(img->blue_mask);
      o[4 * i + 1] = channel(img->green_mask);
      o[4 * i + 2] = channel(img->red_mask);
      o[4 * i + 3] = 255;
    }
  }
  XDestroyImage(img);
  return out;
}

base::Status X11SplashWindow::Create(int x, int y, int w, int h) {
  Impl& d = *impl_;
  if (w <= 0 || h <= 0) return base::Unexpected(base::Error("empty splash window"));
  XVisualInfo vi;
  if (XMatchVisualInfo(d.dpy, d.screen, 32, TrueColor, &vi) == 0) {
    return base::Unexpected(base::Error("no 32-bit TrueColor visual"));
  }
  d.visual = vi.visual;
  d.cmap = XCreateColormap(d.dpy, d.root, vi.visual, AllocNone);
  // A window whose visual differs from its parent's needs its own colormap and border pixel,
  // otherwise the server answers BadMatch. Override-redirect keeps the window manager from placing
  // or decorating it, and StructureNotifyMask delivers the MapNotify that Show waits for.
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.colormap = d.cmap;
  attrs.background_pixel = 0;
  attrs.border_pixel = 0;
  attrs.event_mask = StructureNotifyMask;
  Window win = XCreateWindow(d.dpy, d.root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 32,
                             InputOutput, vi.visual,
                             CWOverrideRedirect | CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
  if (win == 0) return base::Unexpected(base::Error("XCreateWindow failed"));
  XStoreName(d.dpy, win, "Folivant");
  XClassHint hint{const_cast<char*>("folivant-splash"), const_cast<char*>("Folivant")};
  XSetClassHint(d.dpy, win, &hint);
  Atom type = XInternAtom(d.dpy, "_NET_WM_WINDOW_TYPE", False);
  Atom splash = XInternAtom(d.dpy, "_NET_WM_WINDOW_TYPE_SPLASH", False);
  XChangeProperty(d.dpy, win, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&splash), 1);
  d.gc = XCreateGC(d.dpy, win, 0, nullptr);
  {
    // Stored only once the window is set up; a RequestClose before this point finds 0 and does
    // nothing.
    std::lock_guard<std::mutex> lock(d.mu);
    d.win = win;
  }
  d.w = w;
  d.h = h;
  return base::Ok();
}

base::Status X11SplashWindow::Paint(std::span<const uint8_t> bgra, int alpha) {
  Impl& d = *impl_;
  if (d.win == 0 || bgra.size() < static_cast<std::size_t>(d.w) * d.h * 4) {
    return base::Unexpected(base::Error("no splash window to paint"));
  }
  const std::size_t n = static_cast<std::size_t>(d.w) * d.h * 4;
  // XDestroyImage frees the data with free().
  auto* data = static_cast<char*>(std::malloc(n));
  if (data == nullptr) return base::Unexpected(base::Error("out of memory"));
  alpha = std::clamp(alpha, 0, 255);
  // Alpha is scaled along with the colours, which keeps the picture premultiplied: at alpha 128 a
  // byte of 200 becomes 200 * 128 / 255 = 100.
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>(bgra[i] * alpha / 255);
  XImage* img = XCreateImage(d.dpy, d.visual, 32, ZPixmap, 0, data, static_cast<unsigned>(d.w),
                             static_cast<unsigned>(d.h), 32, d.w * 4);
  if (img == nullptr) {
    // Without an image nothing has taken over the buffer, so it is freed here.
    std::free(data);
    return base::Unexpected(base::Error("XCreateImage failed"));
  }
  img->byte_order = LSBFirst;
  XPutImage(d.dpy, d.win, d.gc, img, 0, 0, 0, 0, static_cast<unsigned>(d.w), static_cast<unsigned>(d.h));
  XDestroyImage(img);
  // Waits until the server has processed the picture, so it is in place when Paint returns.
  XSync(d.dpy, False);
  return base::Ok();
}

void X11SplashWindow::Show() {
  Impl& d = *impl_;
  XMapRaised(d.dpy, d.win);
  XEvent ev;
  // Until it is on screen (the map comes back as MapNotify).
  XWindowEvent(d.dpy, d.win, StructureNotifyMask, &ev);
  while (ev.type != MapNotify) XWindowEvent(d.dpy, d.win, StructureNotifyMask, &ev);
}

bool X11SplashWindow::WaitForClose() {
  Impl& d = *impl_;
  XEvent ev;
  for (;;) {
    if (XNextEvent(d.dpy, &ev) != 0) return false;
    // Client messages arrive whatever event mask was selected. Other events, and messages of other
    // types, are read and dropped.
    if (ev.type == ClientMessage && ev.xclient.message_type == d.closeAtom) return true;
  }
}

void X11SplashWindow::RequestClose() {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mu);
  if (d.win == 0) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = d.win;
  ev.xclient.message_type = d.closeAtom;
  ev.xclient.format = 32;
  // An empty event mask sends the event to the client that created the window, which is this same
  // connection. The flush pushes it out at once instead of leaving it in the output buffer.
  XSendEvent(d.dpy, d.win, False, NoEventMask, &ev);
  XFlush(d.dpy);
}

}  // namespace

}  // namespace folivant::platform::shell::x11
