// The application object: the one service the window shell binds for the
// web interface. It starts and stops the services and owns one object per
// topic (settings and dialog windows, PDF export, imports, templates, data
// merge, tools, updates and printing, the remote service); every operation
// the interface calls by name is a member of its topic, and bindings.h has
// the table that calls them by name. What the topics share, and the helpers
// they are built on, is AppCore (app_core.h), a private base; the App hands
// each topic, when it builds it, exactly the services, helpers and state it
// uses (each topic's Deps). The state they change sits in the topics and in
// small parts under app/internal/, each behind a lock of its own: a part one
// topic uses is that topic's, a part several use is the App's, handed to
// each by reference.
//
// Life of an App:
//   created   by the process entry (or a test) with AppOptions;
//   started   `startup` resolves the data directory, starts the services
//             side by side and reports the missing ones ("app:degraded");
//             a service that failed stays absent for the whole run;
//   running   interface calls on the shell's worker threads, background
//             tasks (`goBackground`) on the shared background context;
//   closing   `beforeClose` let the main window close;
//   stopped   `shutdown` ran: sentinel stopped, background context
//             cancelled, tasks awaited for at most ShutdownWait.
//
// The data directory is the user's configuration folder joined with
// "Folivant"; when that cannot be created, a private folder (0700) made
// under the temporary directory is used instead. The display-recovery files
// (".gpu_starting", ".gpu_disabled") always live in the first folder.
//
// Thread safety: interface operations may arrive concurrently from any
// thread once `startup` has returned (app_core.h says how).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_core.h"
#include "app/boundary.h"
#include "app/datamerge.h"
#include "app/datamerge_topic.h"
#include "app/export_options.h"
#include "app/export_topic.h"
#include "app/imports_topic.h"
#include "app/orvane_topic.h"
#include "app/settings_topic.h"
#include "app/templates_topic.h"
#include "app/tools_topic.h"
#include "app/update_print_topic.h"
#include "base/context.h"
#include "base/error.h"
#include "base/value.h"
#include "orvaneclient/records.h"
#include "print/print.h"

namespace folivant::app {

class App : private AppCore {
 public:
  explicit App(AppOptions options);
  ~App();  // waits for background tasks still running
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- hooks of the window shell (never fail; problems are logged) ----
  void startup(const base::Context& ctx);
  void domReady(const base::Context& ctx);
  // True keeps the application open.
  bool beforeClose(const base::Context& ctx);
  void shutdown(const base::Context& ctx);
  // The shell's service hooks: startup with the shell's context, shutdown
  // with the stored one.
  void ServiceStartup(const base::Context& ctx) { startup(ctx); }
  void ServiceShutdown() { shutdown(ctx()); }

  // ---- what the topics share: the services, the parts, events and
  // dialogs (app_core.h), for tests; the run's context and background tasks
  // also here
  using AppCore::awaitBackground;
  using AppCore::ctx;
  using AppCore::goBackground;
  AppCore& core() { return *this; }

  // ---- topics ----
  SettingsTopic& settings() { return settingsTopic_; }
  ExportTopic& pdfExport() { return pdfExportTopic_; }
  ImportsTopic& imports() { return importsTopic_; }
  TemplatesTopic& templates() { return templatesTopic_; }
  DataMergeTopic& datamerge() { return datamergeTopic_; }
  ToolsTopic& tools() { return toolsTopic_; }
  UpdatePrintTopic& updates() { return updatesTopic_; }
  OrvaneTopic& orvane() { return orvaneTopic_; }

 private:
  // The parts several topics share (app/internal/): the main window's splash
  // and unsaved flag (the hooks above and the settings topic), the locale
  // (settings and templates) and the fonts of imported PDFs (imports and
  // templates). Before the topics, which hold references to them.
  std::unique_ptr<internal::MainWindowState> window_;
  std::unique_ptr<internal::LocaleState> locale_;
  std::unique_ptr<internal::ImportedFonts> importedFonts_;

  // The topics, built in this order. Two are handed a topic declared after
  // them (settings and export get the templates topic), which they call
  // only from operations, once every topic stands.
  SettingsTopic settingsTopic_;
  ExportTopic pdfExportTopic_;
  ImportsTopic importsTopic_;
  TemplatesTopic templatesTopic_;
  DataMergeTopic datamergeTopic_;
  ToolsTopic toolsTopic_;
  UpdatePrintTopic updatesTopic_;
  OrvaneTopic orvaneTopic_;
};

}  // namespace folivant::app
