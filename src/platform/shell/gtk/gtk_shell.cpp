/*
 * Shows the application's pages in GTK windows that each hold a WebKit view, and carries calls
 * between those pages and the program. GTK is driven from the thread inside Run, so public methods
 * queue closures with post, and those needing an answer wait through callOnUI. A page's message
 * goes from onMessage to a worker thread in startCall, and its result returns as a posted script.
 * The mutex mu guards the window map and the state flags, callMu the count of running calls.
 * Windows registered before Run are made once it starts; after the loop ends, Run waits for the
 * workers before destroying what is left.
 */
#include "platform/shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/mkdir_all.h"
#include "platform/shell/bridge.h"
#include "platform/shell/navigation.h"

namespace folivant::platform::shell::gtk {

namespace {

// Must equal the detail in the "script-message-received::" signal connected in makeWindow; pages
// post to window.webkit.messageHandlers under this name.
constexpr const char* kHandlerName = "folivant";

// The record exists before its widgets: win and view are null until makeWindow has run and again
// after destroyWindow, so whoever finds a window must still check them. Posted closures may hold a
// record after it has left the map.
struct Window {
  std::string name;
  WindowOptions options;
  WindowHooks hooks;
  GtkWidget* win = nullptr;
  WebKitWebView* view = nullptr;
};

// Splits "*.pdf;*.png" into its patterns.
std::vector<std::string> splitPatterns(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Start may equal the size after a trailing semicolon; the piece is then empty and dropped.
  // "*.pdf; *.png;" has 13 characters and its last round starts at 13, giving just "*.pdf" and
  // "*.png".
  while (start <= list.size()) {
    std::size_t semi = list.find(';', start);
    std::string_view p = list.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    if (!p.empty()) out.emplace_back(p);
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

}  // namespace

// Shared ownership lets queued closures and detached workers keep this state alive after the
// GtkShell itself is gone.
struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
  explicit Impl(ApplicationOptions o) : opts(std::move(o)) {}

  ApplicationOptions opts;

  // Guards windows, the state flags and the interface thread's id.
  std::mutex mu;
  // Keyed by the window's name, which is therefore unique. An entry may still lack its widgets;
  // std::less<> allows lookups by string_view.
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
  bool started = false;   // the loop runs (windows are made at once)
  bool stopped = false;   // the loop ended: nothing more reaches GTK
  bool quitting = false;  // a quit was allowed
  // Means something only once started is true, as both are set under one lock in Run.
  std::thread::id uiThread;

  // Made by makeContext before the first window and released at the end of Run, after the views
  // that use it.
  WebKitWebContext* context = nullptr;

  // Interface calls still running on worker threads.
  std::mutex callMu;
  std::condition_variable callCv;
  // Guarded by callMu. Run may not finish while this is above zero, since the workers still use
  // the application's hooks.
  int inflight = 0;

  void logError(std::string_view what, const base::Error& err) const {
    if (opts.LogError) opts.LogError(what, err);
  }

  // False on every thread until Run has started. Callers use it to run a dialog directly instead
  // of waiting for themselves.
  bool onUIThread() {
    std::lock_guard<std::mutex> lock(mu);
    return started && std::this_thread::get_id() == uiThread;
  }

  bool isStopped() {
    std::lock_guard<std::mutex> lock(mu);
    return stopped;
  }

  // Returns a shared record so that the caller can go on without the lock, even if the window is
  // taken out of the map meanwhile.
  std::shared_ptr<Window> find(std::string_view name) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = windows.find(name);
    return it == windows.end() ? nullptr : it->second;
  }

  std::shared_ptr<Window> findByView(WebKitWebView* view) {
    std::lock_guard<std::mutex> lock(mu);
    for (auto& [name, w] : windows) {
      if (w->view == view) return w;
    }
    return nullptr;
  }

  // ---- running things on the interface thread ----

  void post(std::function<void()> fn) {
    // A GLib callback carries one plain pointer, so the closure moves to the heap; the destroy
    // notifier below deletes it once the source is removed.
    auto* heap = new std::function<void()>(std::move(fn));
    // Can be called from any thread. All posted work has the same priority and so runs in the
    // order it was posted, ahead of GTK's redrawing, which has a lower priority.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* f = static_cast<std::function<void()>*>(data);
          try {
            (*f)();
          } catch (const std::exception&) {
            // A fault in posted work must not take the loop down.
          }
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  // Posts fn and waits for its answer; answers `stoppedAnswer` when the loop
  // is gone before fn could run.
  template <class T>
  T callOnUI(std::function<T()> fn, T stoppedAnswer) {
    // Shared because std::function needs a copyable closure and a promise can only be moved.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    post([this, fn = std::move(fn), promise, answered, stoppedAnswer]() mutable {
      if (answered->exchange(true)) return;
      // Run still drains the queue after the loop has ended; a waiting caller then gets the
      // stopped answer instead of reaching GTK.
      if (isStopped()) {
        promise->set_value(std::move(stoppedAnswer));
        return;
      }
      promise->set_value(fn());
    });
    // Blocks until the interface thread has run the closure. Called on that thread it would wait
    // for ever, so callers test onUIThread() first.
    return future.get();
  }

  // ---- windows ----

  void evaluate(const std::shared_ptr<Window>& w, const std::string& script) {
    // A script for a window that is not made yet, or already destroyed, is dropped and not kept
    // for later.
    if (!w || !w->view) return;
    // Fire and forget: with no callback given, neither the script's value nor an error in it comes
    // back.
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void applyBackground(const std::shared_ptr<Window>& w) {
    const RGBA& c = w->options.Background;
    // GDK wants channels from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
    GdkRGBA rgba{c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0};
    webkit_web_view_set_background_color(w->view, &rgba);
    GtkCssProvider* css = gtk_css_provider_new();
    // The window gets the colour too, not only the view. In CSS the three colour channels stay at
    // 0 to 255 and only alpha becomes a fraction.
    std::string rule = "window { background-color: rgba(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," +
                       std::to_string(c.B) + "," + std::to_string(c.A / 255.0) + "); }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(w->win), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider.
    g_object_unref(css);
  }

  // Interface thread only, and only after makeContext. Settings, runtime script and signal
  // handlers are all in place before the address is loaded, so the first page already finds the
  // bridge and passes the navigation policy.
  void makeWindow(const std::shared_ptr<Window>& w) {
    const WindowOptions& o = w->options;
    w->win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Takes a reference beside GTK's own, so the pointer stays valid until destroyWindow gives it
    // back.
    g_object_ref_sink(w->win);
    GtkWindow* win = GTK_WINDOW(w->win);
    gtk_window_set_title(win, o.Title.c_str());
    gtk_window_set_role(win, o.Name.c_str());
    gtk_window_set_default_size(win, o.Width, o.Height);
    // One positive minimum is enough to set the hint; the zeroed struct leaves the other side
    // without a limit.
    if (o.MinWidth > 0 || o.MinHeight > 0) {
      GdkGeometry g{};
      g.min_width = o.MinWidth;
      g.min_height = o.MinHeight;
      gtk_window_set_geometry_hints(win, nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(win, o.Resizable ? TRUE : FALSE);
    gtk_window_set_decorated(win, o.Frameless ? FALSE : TRUE);
    gtk_window_set_deletable(win, o.CloseButton ? TRUE : FALSE);

    // The web context can be given only at construction, hence g_object_new with the property.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, o.DevTools ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    const auto& args = opts.AdditionalArguments;
    // WebKitGTK takes no command line here, so this argument is translated into a setting.
    if (std::find(args.begin(), args.end(), "--disable-gpu") != args.end()) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    applyBackground(w);

    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(w->view);
    std::string runtime(bridgeRuntimeScript());
    // Injected at document start so the bridge exists before the page's own scripts run, and into
    // the top frame only, so embedded frames do not get it.
    WebKitUserScript* script =
        webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    // The content manager keeps its own reference to the script.
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(ucm, kHandlerName);
    g_signal_connect(ucm, "script-message-received::folivant", G_CALLBACK(&Impl::onMessage), this);
    // The message signal delivers the content manager and not the view, so onMessage reads the
    // view back from here. The pointer is borrowed and is compared with the known windows before
    // use.
    g_object_set_data(G_OBJECT(ucm), "folivant-view", w->view);

    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), this);
    // This handler gets the window's record instead of the Impl, so the record must live as long
    // as the view can emit signals.
    g_signal_connect(w->view, "context-menu", G_CALLBACK(&Impl::onContextMenu), w.get());
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&Impl::onWebProcessTerminated), this);
    g_signal_connect(w->win, "delete-event", G_CALLBACK(&Impl::onDelete), this);

    gtk_container_add(GTK_CONTAINER(w->win), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));
    std::string url = std::string("folivant://app") + (o.URL.starts_with('/') ? "" : "/") + o.URL;
    webkit_web_view_load_uri(w->view, url.c_str());
    // A hidden window loads its page all the same, so it can be ready by the time ShowWindow is
    // called.
    if (!o.Hidden) gtk_widget_show(w->win);
  }

  void destroyWindow(const std::shared_ptr<Window>& w) {
    // Makes a second call harmless, as well as a call for a window that was never made.
    if (!w || !w->win) return;
    GtkWidget* win = w->win;
    // Cleared before the widget is destroyed, so code that runs during the destruction finds a
    // window without widgets.
    w->win = nullptr;
    w->view = nullptr;
    gtk_widget_destroy(win);
    // Gives back the reference taken in makeWindow.
    g_object_unref(win);
  }

  // ---- signal handlers (interface thread) ----

  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // TRUE tells WebKit the signal is handled, which suppresses its menu.
    return w->options.DefaultContextMenu ? FALSE : TRUE;
  }

  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->logError("web view process ended",
                   base::Errorf("termination reason %d", static_cast<int>(reason)));
  }

  // The user's way of closing a window. The hook decides first, and only then do record and
  // widgets go.
  static gboolean onDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::shared_ptr<Window> w;
    {
      // The lock covers just the search. The Closing hook below may call back into the shell, and
      // mu is not recursive.
      std::lock_guard<std::mutex> lock(self->mu);
      for (auto& [name, one] : self->windows) {
        if (one->win == widget) w = one;
      }
    }
    // Without a record, GTK's default handler destroys the widget.
    if (!w) return FALSE;
    // A true answer from the hook cancels the close, and TRUE keeps GTK from destroying the
    // window.
    if (w->hooks.Closing && w->hooks.Closing()) return TRUE;
    {
      std::lock_guard<std::mutex> lock(self->mu);
      self->windows.erase(w->name);
    }
    // Destroyed here, not by GTK's default handler, so the window's record
    // and widget go together.
    self->destroyWindow(w);
    return TRUE;
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Other decisions, such as those about a response, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    Navigation n = classifyNavigation(uri ? uri : "");
    // Only a navigation inside the view may load. The same address asked for in a new window is
    // ignored below, since windows are made through NewWindow alone.
    if (n == Navigation::Load && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // The view stays on its page whatever happens next; an external link goes to the desktop's
    // browser instead.
    webkit_policy_decision_ignore(decision);
    if (n == Navigation::Browser) {
      // With no check configured every external link is refused and logged, so a missing hook does
      // not open anything.
      base::Status allowed = self->opts.CheckExternalURL
                                 ? self->opts.CheckExternalURL(uri)
                                 : base::Status(base::Unexpected(base::Error("no link check is configured")));
      if (!allowed) {
        self->logError("open in browser", allowed.error());
        return TRUE;
      }
      GError* err = nullptr;
      if (!g_app_info_launch_default_for_uri(uri, nullptr, &err)) {
        self->logError("open in browser", base::Error(err ? err->message : "failed"));
      }
      if (err) g_error_free(err);
    }
    return TRUE;
  }

  static void onMessage(WebKitUserContentManager* ucm, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(ucm), "folivant-view"));
    // The calling window is the one whose view got the message; only the
    // program's own pages reach the bound operations.
    std::shared_ptr<Window> w = self->findByView(view);
    // The window may have been closed while the message was on its way.
    if (!w) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (!isAppURL(uri ? uri : "")) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The bridge speaks in strings; other values are dropped without a log entry.
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    // The text was allocated for the caller and has been copied into message by now.
    g_free(text);
    auto m = parseBridgeMessage(message);
    if (!m) {
      self->logError("bridge", m.error());
      return;
    }
    // Ready is handled at once on the interface thread. Everything else goes to a worker, so a
    // slow operation does not freeze the windows.
    if (m->type == BridgeMessage::Type::Ready) {
      if (w->hooks.RuntimeReady) w->hooks.RuntimeReady();
      return;
    }
    self->startCall(w->name, std::move(*m));
  }

  // ---- interface calls ----

  void startCall(std::string window, BridgeMessage m) {
    {
      std::lock_guard<std::mutex> lock(callMu);
      // Counted before the thread exists; otherwise Run could see zero and finish while a call is
      // about to start.
      ++inflight;
    }
    std::shared_ptr<Impl> self = shared_from_this();
    // One detached thread per call, so calls overlap and may finish in any order; m.ID tells the
    // page which call a result belongs to.
    std::thread([self, window = std::move(window), m = std::move(m)] {
      // This stays the answer when no Call hook is set, so the page gets an error instead of
      // waiting for ever.
      base::Result<std::string> r = base::Unexpected(base::Error("no bound service"));
      try {
        // Lets the operation ask CallingWindow() for its window. The scope holds for this thread
        // only, so parallel calls do not mix.
        CallingWindowScope scope(window);
        if (self->opts.Call) r = self->opts.Call(m.Name, m.ArgsJSON);
      } catch (const std::exception& e) {
        r = base::Unexpected(base::Errorf("%s panicked: %s", m.Name, e.what()));
      }
      std::string script = r ? resolveScript(m.ID, true, *r) : resolveScript(m.ID, false, r.error().Message());
      // Posted before the count goes down: once Run sees zero, every result is already in the
      // queue and gets drained.
      self->post([self, window, script = std::move(script)] {
        if (self->isStopped()) return;
        // The window is looked up again by name at delivery; if it was closed during the call, the
        // result is dropped.
        self->evaluate(self->find(window), script);
      });
      {
        std::lock_guard<std::mutex> lock(self->callMu);
        --self->inflight;
      }
      self->callCv.notify_all();
      // Run may be blocked in a main context iteration while it waits for the calls to end; this
      // wakes it to read the count again.
      g_main_context_wakeup(nullptr);
    }).detach();
  }

  // ---- assets ----

  static void onScheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    AssetRequest r;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    r.Method = method ? method : "GET";
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A missing or empty path asks for the root.
    r.Path = path && *path ? path : "/";
    AssetResponse resp;
    if (self->opts.Assets) {
      // An exception must not pass through WebKit's C frames, so it is logged and the page gets a
      // plain 500.
      try {
        resp = self->opts.Assets(r);
      } catch (const std::exception& e) {
        resp = AssetResponse{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "internal error\n"};
        self->logError("serve asset", base::Error(e.what()));
      }
    } else {
      resp = AssetResponse{404, {{"Content-Type", "text/plain; charset=utf-8"}}, "404 page not found\n"};
    }
    // Copies the body, so the stream does not depend on resp, which ends with this function.
    GBytes* bytes = g_bytes_new(resp.Body.data(), resp.Body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(resp.Body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(resp.Status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : resp.Headers) {
      if (name == "Content-Type") {
        // WebKit wants the bare type: "text/html; charset=utf-8" becomes "text/html". The full
        // value still goes into the headers below.
        std::string type = value.substr(0, value.find(';'));
        webkit_uri_scheme_response_set_content_type(answer, type.c_str());
      }
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // Takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
  }

  // Called once by Run before any window is made. A data folder that cannot be created is logged
  // but does not stop the start.
  base::Status makeContext() {
    std::string dir = opts.UserDataFolder;
    WebKitWebsiteDataManager* manager = nullptr;
    if (!dir.empty()) {
      // Private before the web view's data manager writes into it.
      if (auto st = base::MkdirAll(dir, 0700); !st) logError("create web view data folder", st.error());
      std::string cache = dir + "/cache";
      manager = webkit_website_data_manager_new("base-data-directory", dir.c_str(), "base-cache-directory",
                                                cache.c_str(), nullptr);
    } else {
      // Without a folder, cookies, storage and cache live in memory and end with the process.
      manager = webkit_website_data_manager_new_ephemeral();
    }
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), &Impl::onScheme, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Makes WebKit treat the program's own pages like https ones, for instance in its mixed
    // content rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    return base::Ok();
  }

  // ---- dialogs (interface thread) ----

  GtkWindow* parentOf(std::string_view name) {
    std::shared_ptr<Window> w = find(name);
    return w && w->win ? GTK_WINDOW(w->win) : nullptr;
  }

  // Blocks in gtk_dialog_run, which runs a nested main loop: posted work, including other dialogs
  // and quits, goes on while the question is open.
  std::string question(const QuestionOptions& q) {
    // The message is passed as an argument to "%s", so percent signs in it stay text.
    GtkWidget* dialog = gtk_message_dialog_new(parentOf(q.Parent), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", q.Message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), q.Title.c_str());
    int cancel = -1;
    for (std::size_t i = 0; i < q.Buttons.size(); ++i) {
      // The index serves as the response id. GTK's own responses are negative and cannot be taken
      // for a button.
      gtk_dialog_add_button(GTK_DIALOG(dialog), q.Buttons[i].c_str(), static_cast<int>(i));
      if (q.Buttons[i] == q.CancelLabel) cancel = static_cast<int>(i);
    }
    // Enter should pick the harmless choice, so cancel becomes the default. If no button has the
    // cancel label, GTK's own default stays.
    if (cancel >= 0) {
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), cancel);
      if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), cancel)) {
        gtk_widget_set_can_default(b, TRUE);
        gtk_widget_grab_default(b);
        gtk_widget_grab_focus(b);
      }
    }
    // Escape and the window's close answer a negative response: the cancel
    // label below.
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // With "OK" and "Cancel", response 1 gives "Cancel", while GTK_RESPONSE_DELETE_EVENT, which is
    // -4, falls through to the cancel label.
    if (response >= 0 && static_cast<std::size_t>(response) < q.Buttons.size()) return q.Buttons[response];
    return q.CancelLabel;
  }

  base::Result<std::string> fileDialog(FileDialogKind kind, const FileDialogOptions& o) {
    GtkFileChooserAction action = kind == FileDialogKind::Save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : kind == FileDialogKind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(o.Title.c_str(), parentOf(o.Parent), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    if (!o.DefaultDirectory.empty()) gtk_file_chooser_set_current_folder(chooser, o.DefaultDirectory.c_str());
    if (kind == FileDialogKind::Save) {
      // The chooser itself asks before an existing file is replaced, so the caller gets a path the
      // user has confirmed.
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!o.DefaultFilename.empty()) gtk_file_chooser_set_current_name(chooser, o.DefaultFilename.c_str());
    }
    for (const FileFilter& f : o.Filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.DisplayName.c_str());
      for (const std::string& p : splitPatterns(f.Pattern)) gtk_file_filter_add_pattern(filter, p.c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    int response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
      char* name = gtk_file_chooser_get_filename(chooser);
      if (name) path = name;
      g_free(name);
    }
    g_object_unref(native);
    // An accepted choice without a local file name also ends here and counts as a cancel.
    if (path.empty()) return base::Unexpected(ErrCancelledByUser);
    return path;
  }

  // ---- quitting (interface thread) ----

  void quitNow() {
    {
      std::lock_guard<std::mutex> lock(mu);
      // Quitting works only while the loop runs, and only once.
      if (quitting || stopped || !started) return;
    }
    bool allowed = true;
    // Called without the lock, because the guard may ask a question. Its nested loop can run a
    // second quit meanwhile, which is why quitting is tested again below.
    if (opts.QuitGuard) allowed = opts.QuitGuard();
    if (!allowed) return;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (quitting) return;
      quitting = true;
    }
    // Runs while the windows still exist and the loop still turns.
    if (opts.OnShutdown) opts.OnShutdown();
    std::map<std::string, std::shared_ptr<Window>, std::less<>> all;
    {
      std::lock_guard<std::mutex> lock(mu);
      // Emptied under the lock but destroyed outside it, as destroying can run handlers that take
      // mu.
      all.swap(windows);
    }
    for (auto& [name, w] : all) destroyWindow(w);
    // Makes gtk_main return in Run, which does the rest of the clean-up.
    gtk_main_quit();
  }
};

GtkShell::GtkShell(ApplicationOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}

// Drops only this reference; closures and workers still under way hold their own.
GtkShell::~GtkShell() = default;

// The calling thread becomes the interface thread and stays here until a quit is allowed.
base::Status GtkShell::Run() {
  Impl& s = *impl_;
  // Unlike gtk_init, this reports a missing display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    {
      // Nothing will ever run on the interface thread: callers fail at once.
      std::lock_guard<std::mutex> lock(s.mu);
      s.stopped = true;
    }
    const char* display = std::getenv("DISPLAY");
    return base::Unexpected(base::Errorf("gtk: cannot open display %q", display ? display : ""));
  }
  FV_TRY(s.makeContext());
  // Handed to OnStartup and cancelled when the loop ends, so work begun there can notice the end.
  base::CancelableContext ctx = base::WithCancel(base::Context::Background());
  std::vector<std::shared_ptr<Window>> pending;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.uiThread = std::this_thread::get_id();
    s.started = true;
    // Collected under the same lock that sets started. A concurrent NewWindow is therefore either
    // in this list or sees started and posts its own makeWindow, never both.
    for (auto& [name, w] : s.windows) pending.push_back(w);
  }
  if (s.opts.OnStartup) s.opts.OnStartup(ctx.ctx);
  for (auto& w : pending) {
    if (!w->win) s.makeWindow(w);
  }
  gtk_main();
  ctx.cancel();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    // From here on posted closures return early, and callers waiting in callOnUI get their stopped
    // answer.
    s.stopped = true;
  }
  // Let running interface calls end; what they post is dropped.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(s.callMu);
      if (s.inflight == 0) break;
    }
    // Keeps serving the queue while waiting, because a worker may itself be blocked in callOnUI.
    // The wakeup in startCall ends the last wait.
    g_main_context_iteration(nullptr, TRUE);
  }
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  std::map<std::string, std::shared_ptr<Window>, std::less<>> rest;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    rest.swap(s.windows);
  }
  for (auto& [name, w] : rest) s.destroyWindow(w);
  if (s.context) {
    // Comes after the windows, whose views were built on this context.
    g_object_unref(s.context);
    s.context = nullptr;
  }
  return base::Ok();
}

void GtkShell::EmitEvent(std::string_view name, const std::optional<std::string>& payload) {
  // Built once on the calling thread, so the payload need not outlive this call. The windows that
  // exist when the closure runs get the script.
  std::string script = emitScript(name, payload);
  std::shared_ptr<Impl> s = impl_;
  s->post([s, script] {
    if (s->isStopped()) return;
    std::vector<std::shared_ptr<Window>> all;
    {
      std::lock_guard<std::mutex> lock(s->mu);
      // Copied under the lock so that the scripts are evaluated without it.
      for (auto& [n, w] : s->windows) all.push_back(w);
    }
    for (auto& w : all) s->evaluate(w, script);
  });
}

void GtkShell::EmitEventTo(std::string_view window, std::string_view name, const std::optional<std::string>& payload) {
  std::string script = emitScript(name, payload);
  std::shared_ptr<Impl> s = impl_;
  // The name is copied, as the caller's string_view may be gone when the closure runs.
  s->post([s, script, window = std::string(window)] {
    if (s->isStopped()) return;
    s->evaluate(s->find(window), script);
  });
}

void GtkShell::ShowWindow(std::string_view window) {
  std::shared_ptr<Impl> s = impl_;
  s->post([s, window = std::string(window)] {
    if (s->isStopped()) return;
    std::shared_ptr<Window> w = s->find(window);
    // Has no effect on a window that is registered but not made yet.
    if (!w || !w->win) return;
    gtk_widget_show(w->win);
    gtk_window_present(GTK_WINDOW(w->win));
  });
}

base::Result<std::string> GtkShell::Question(const QuestionOptions& options) {
  if (impl_->isStopped()) return base::Unexpected(base::Error("window shell is not running"));
  // On the interface thread the dialog runs directly; posting and waiting would block the very
  // loop that has to answer.
  if (impl_->onUIThread()) return impl_->question(options);
  std::shared_ptr<Impl> s = impl_;
  return s->callOnUI<base::Result<std::string>>(
      [s, options]() -> base::Result<std::string> { return s->question(options); },
      base::Unexpected(base::Error("window shell is not running")));
}

base::Result<std::string> GtkShell::FileDialog(FileDialogKind kind, const FileDialogOptions& options) {
  if (impl_->isStopped()) return base::Unexpected(base::Error("window shell is not running"));
  if (impl_->onUIThread()) return impl_->fileDialog(kind, options);
  std::shared_ptr<Impl> s = impl_;
  return s->callOnUI<base::Result<std::string>>(
      [s, kind, options]() { return s->fileDialog(kind, options); },
      base::Unexpected(base::Error("window shell is not running")));
}

// Success means the name is taken, not that the window is on screen. The widgets follow in Run or
// in the posted closure.
base::Status GtkShell::NewWindow(const WindowOptions& options, WindowHooks hooks) {
  if (options.Name.empty()) return base::Unexpected(base::Error("window name is empty"));
  auto w = std::make_shared<Window>();
  w->name = options.Name;
  w->options = options;
  w->hooks = std::move(hooks);
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->stopped) return base::Unexpected(base::Error("window shell is not running"));
    // Test and insertion share one lock, so two threads asking for the same name cannot both
    // succeed.
    if (impl_->windows.contains(options.Name)) {
      return base::Unexpected(base::Errorf("window %q already exists", options.Name));
    }
    impl_->windows.emplace(options.Name, w);
    started = impl_->started;
  }
  if (started) {
    std::shared_ptr<Impl> s = impl_;
    s->post([s, w] {
      // Before this runs the window may have been closed and its name given to a new one;
      // comparing the records keeps a stale request from making widgets.
      if (s->isStopped() || s->find(w->name) != w) return;
      s->makeWindow(w);
    });
  }
  return base::Ok();
}

// The program's own close: the Closing hook is not asked, unlike in onDelete.
void GtkShell::CloseWindow(std::string_view window) {
  std::shared_ptr<Impl> s = impl_;
  s->post([s, window = std::string(window)] {
    std::shared_ptr<Window> w;
    {
      std::lock_guard<std::mutex> lock(s->mu);
      auto it = s->windows.find(window);
      if (it == s->windows.end()) return;
      w = it->second;
      s->windows.erase(it);
    }
    s->destroyWindow(w);
  });
}

// Runs fn on the interface thread with the window, when it exists and has
// been made; never waits.
static void onWindow(const std::shared_ptr<GtkShell::Impl>& s, std::string_view window,
                     std::function<void(GtkWindow*)> fn);

void GtkShell::FocusWindow(std::string_view window) {
  onWindow(impl_, window, [](GtkWindow* w) {
    gtk_window_present(w);
    // The keyboard goes to the page (a window that was disabled lost it).
    if (GtkWidget* page = gtk_bin_get_child(GTK_BIN(w))) gtk_widget_grab_focus(page);
  });
}

void GtkShell::SetWindowEnabled(std::string_view window, bool enabled) {
  // An insensitive window takes no input, and neither does the page inside it.
  onWindow(impl_, window, [enabled](GtkWindow* w) { gtk_widget_set_sensitive(GTK_WIDGET(w), enabled); });
}

void GtkShell::SetWindowSize(std::string_view window, int width, int height) {
  onWindow(impl_, window, [width, height](GtkWindow* w) {
    // GTK accepts only positive sizes, so others are ignored.
    if (width > 0 && height > 0) gtk_window_resize(w, width, height);
  });
}

void GtkShell::SetWindowPosition(std::string_view window, int x, int y) {
  // A request the window system may decline; Wayland does not let programs place their windows.
  onWindow(impl_, window, [x, y](GtkWindow* w) { gtk_window_move(w, x, y); });
}

namespace {

// The work area of the monitor the window is on (or would be on, when it is
// not realised yet: the primary one).
std::optional<WorkArea> workAreaOf(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w))) monitor = gdk_display_get_monitor_at_window(display, gw);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  // Some displays name no primary monitor, so the first one stands in.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_workarea(monitor, &r);
  return WorkArea{r.x, r.y, r.width, r.height};
}

}  // namespace

void GtkShell::CenterWindow(std::string_view window) {
  onWindow(impl_, window, [](GtkWindow* w) {
    auto area = workAreaOf(w);
    if (!area) return;
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    // On a 1920 by 1040 area at 0,0, a 460 by 260 window goes to 730,390. One larger than the area
    // would get a negative offset; the 0 keeps its top left corner visible.
    gtk_window_move(w, area->X + std::max(0, (area->Width - width) / 2), area->Y + std::max(0, (area->Height - height) / 2));
  });
}

std::optional<WindowState> GtkShell::GetWindowState(std::string_view window) {
  std::shared_ptr<Impl> s = impl_;
  auto read = [s, name = std::string(window)]() -> std::optional<WindowState> {
    std::shared_ptr<Window> w = s->find(name);
    // A window that is registered but not made reads the same as an unknown one.
    if (!w || !w->win) return std::nullopt;
    GtkWindow* gw = GTK_WINDOW(w->win);
    WindowState st;
    gtk_window_get_position(gw, &st.X, &st.Y);
    gtk_window_get_size(gw, &st.Width, &st.Height);
    st.Visible = gtk_widget_get_visible(w->win);
    // Screen stays unset for a hidden window, so callers must be ready for a state without it.
    if (st.Visible) st.Screen = workAreaOf(gw);
    return st;
  };
  if (s->isStopped()) return std::nullopt;
  if (s->onUIThread()) return read();
  return s->callOnUI<std::optional<WindowState>>(read, std::nullopt);
}

static void onWindow(const std::shared_ptr<GtkShell::Impl>& s, std::string_view window,
                     std::function<void(GtkWindow*)> fn) {
  // Goes through the same queue for all callers, so a resize followed by a centring runs in that
  // order.
  s->post([s, window = std::string(window), fn = std::move(fn)] {
    if (s->isStopped()) return;
    std::shared_ptr<Window> w = s->find(window);
    if (w && w->win) fn(GTK_WINDOW(w->win));
  });
}

void GtkShell::RunOnInterfaceThread(std::function<void()> fn) {
  // Calling an empty function would throw in the loop.
  if (!fn) return;
  std::shared_ptr<Impl> s = impl_;
  // Queued even when the caller is on the interface thread, so fn does not run inside this call.
  s->post([s, fn = std::move(fn)] {
    if (!s->isStopped()) fn();
  });
}

base::Status GtkShell::OpenURL(std::string_view url) {
  GError* err = nullptr;
  std::string address(url);
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &err)) {
    // The message is copied into the error before err is freed.
    base::Error e(std::string("open in browser: ") + (err ? err->message : "failed"));
    if (err) g_error_free(err);
    return base::Unexpected(e);
  }
  return base::Ok();
}

void GtkShell::Quit() {
  std::shared_ptr<Impl> s = impl_;
  // Returns before the guard has been asked, so the caller does not learn whether the quit was
  // allowed.
  s->post([s] { s->quitNow(); });
}

}  // namespace folivant::platform::shell::gtk
