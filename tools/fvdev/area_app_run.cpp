// fvdev app run / dialog-size: one application object on the scripted
// window shell, driven by a JSON script, and the dialog-kind table.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "base/float_parse.h"
#include "base/regular_file.h"
#include "app/bindings.h"
#include "app/dialog_kinds.h"
#include "app/open_path.h"
#include "app/print_ops.h"
#include "base/version.h"
#include "template/template_json.h"
#include "base/files.h"
#include "document/json.h"
#include "applog/applog.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "platform/os/installer_language.h"
#include "platform/shell/fake_shell.h"
#include "storage/file_system.h"
#include "storage/settings.h"
#include "orvaneclient/client.h"
#include "orvaneclient/credentials.h"
#include "orvaneclient/profile.h"
#include "platform/os/machine_id.h"
#include "pdf/service/service.h"
#include "recovery/recovery.h"
#include "sequence/sequence.h"
#include "template/repository.h"
#include <atomic>

namespace folivant {
namespace {

using base::Json;
using platform::shell::FakeAnswer;
using platform::shell::Happening;
using std::chrono::steady_clock;

// 64 MiB, the limit for parsing the script text.
constexpr std::size_t kMaxScriptBytes = 64 << 20;
// Generous: a script waits for work on other threads, which a loaded machine
// can slow a great deal; only a broken run ever reaches the limit.
constexpr auto kWaitLimit = std::chrono::seconds(300);

// The steps the runner carries out itself; any other name must be a bound operation. The list has
// two uses: validateSteps accepts these names, and run treats a failure of one of them as a
// failure of the script. A new verb needs an entry here as well as a branch in run.
const std::set<std::string>& scriptVerbs() {
  static const std::set<std::string> verbs{"startup", "domReady", "beforeClose", "shutdown", "answer",
                                           "wait",    "sleep",    "stall",       "parallel",
                                           "cacheImportedFonts", "await-file", "hold", "release", "as", "user-close"};
  return verbs;
}

// Checks the whole script before the App exists, so a misspelt name late in the script is reported
// before any step has had an effect. Only the shape and the names are checked; arguments are
// checked when the step runs.
base::Status validateSteps(const Json& steps) {
  if (!steps.is_array()) return base::Unexpected(base::Error("script must be a JSON array of steps"));
  for (const Json& step : steps) {
    if (!step.is_array() || step.empty() || !step[0].is_string()) {
      return base::Unexpected(base::Error("each step must be an array beginning with its name"));
    }
    std::string name = step[0].get<std::string>();
    if (!scriptVerbs().contains(name) && !app::IsBoundOperation(name)) {
      return base::Unexpected(base::Errorf("unknown operation %q", name));
    }
    if (name == "parallel") {
      // The arguments of parallel are steps themselves, so they are gathered into a list and
      // checked by the same rules, to any depth.
      Json inner = Json::array();
      for (std::size_t i = 1; i < step.size(); ++i) inner.push_back(step[i]);
      FV_TRY(validateSteps(inner));
    }
  }
  return base::Ok();
}

// 256 MiB, for the document of cacheImportedFonts and the template of print-job.
constexpr uint64_t kMaxDocumentBytes = 256 << 20;

// Adds the path to a parse error and keeps the original as its cause, which the step's error line
// prints separately.
base::Result<document::Document> readDocument(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(path, kMaxDocumentBytes));
  auto doc = document::FromJSON<document::Document>(text);
  if (!doc) return base::Unexpected(base::Errorf("read document %q: %w", path, doc.error()));
  return doc;
}

// An answer or event payload of the application read back for printing:
// integers kept exact and members in their order, in time linear in the
// text (an import's answer has tens of thousands of stories in one object).
// Text that is not JSON is printed as a string rather than lost.
Json reread(const std::string& text) {
  // The text's own size is the limit, so its length can't be a reason for the parse to fail.
  auto v = base::ParseJsonExact(text, text.size());
  return v ? std::move(*v) : Json(text);
}

// Runs the script's steps and prints what they and the shell do, one JSON line each. Steps may run
// side by side and the shell may report from other threads, so each piece of shared state has its
// own guard: the output, the results, the calling window and the hold each have a mutex, and the
// failure flag is atomic. The shell's callbacks refer to the runner, so it must outlive the shell
// and the App.
class Runner {
 public:
  Runner(std::ostream& out, steady_clock::time_point made) : out_(out), made_(made) {}

  void print(const Json& line) { printText(base::JsonCompact(line)); }

  void printText(const std::string& text) {
    // The text, its newline and the flush stay under one lock, so lines from different threads
    // don't mix. The flush lets a reader of the output see each line while later steps are still
    // running.
    std::lock_guard<std::mutex> lock(outMu_);
    out_ << text << "\n";
    out_.flush();
  }

  // Turns one happening of the shell into one line. What kind of line it is shows in its first
  // member: "event", "shell", "splash" or "dialog".
  void observe(const Happening& h) {
    Json line = Json::object();
    switch (h.kind) {
      case Happening::Kind::Event:
        line["event"] = h.Name;
        if (!h.Window.empty()) line["window"] = h.Window;
        if (h.Payload) line["payload"] = reread(*h.Payload);
        break;
      case Happening::Kind::ShowWindow:
        // The main window gets a name of its own and no "window" member; other windows share
        // "show" and are told apart by it.
        if (h.Name == "main") {
          line["shell"] = "show-main";
        } else {
          line["shell"] = "show";
          line["window"] = h.Name;
        }
        break;
      case Happening::Kind::NewWindow:
        line["shell"] = "create";
        line["window"] = h.Name;
        line["title"] = h.Made.Title;
        line["url"] = h.Made.URL;
        line["width"] = h.Made.Width;
        line["height"] = h.Made.Height;
        line["min_width"] = h.Made.MinWidth;
        line["min_height"] = h.Made.MinHeight;
        line["frameless"] = h.Made.Frameless;
        line["hidden"] = h.Made.Hidden;
        line["closable"] = h.Made.CloseButton;
        break;
      case Happening::Kind::CloseWindow:
      case Happening::Kind::FocusWindow:
      case Happening::Kind::EnableWindow:
      case Happening::Kind::DisableWindow:
      case Happening::Kind::CenterWindow:
        // "center" is the remaining case here: the labels above let in just these five kinds.
        line["shell"] = h.kind == Happening::Kind::CloseWindow    ? "close"
                        : h.kind == Happening::Kind::FocusWindow  ? "focus"
                        : h.kind == Happening::Kind::EnableWindow ? "enable"
                        : h.kind == Happening::Kind::DisableWindow ? "disable"
                                                                   : "center";
        line["window"] = h.Name;
        break;
      case Happening::Kind::SizeWindow:
        line["shell"] = "size";
        line["window"] = h.Name;
        line["width"] = h.Width;
        line["height"] = h.Height;
        break;
      case Happening::Kind::MoveWindow:
        line["shell"] = "move";
        line["window"] = h.Name;
        line["x"] = h.X;
        line["y"] = h.Y;
        break;
      case Happening::Kind::Quit:
        line["shell"] = "quit";
        line["answer"] = h.Answer.Text;
        break;
      case Happening::Kind::OpenURL:
        line["shell"] = "open-url";
        line["url"] = h.Name;
        break;
      case Happening::Kind::SplashClosed:
        line["splash"] = "closed";
        // Counted from the moment the operation also passes to the App as the time the splash was
        // shown.
        line["ms"] = msSince(made_);
        break;
      // Everything not handled above is a dialog. A question fills h.Ask and the file dialogs fill
      // h.File, so the title and message are read from the one that belongs to the kind.
      default: {
        line["dialog"] = h.kind == Happening::Kind::Question     ? "question"
                         : h.kind == Happening::Kind::OpenDialog ? "open"
                         : h.kind == Happening::Kind::SaveDialog ? "save"
                                                                 : "folder";
        bool question = h.kind == Happening::Kind::Question;
        base::SetIfNotEmpty(line, "title", question ? h.Ask.Title : h.File.Title);
        base::SetIfNotEmpty(line, "message", question ? h.Ask.Message : h.File.Message);
        if (!question) {
          base::SetIfNotEmpty(line, "filename", h.File.DefaultFilename);
          base::SetIfNotEmpty(line, "folder", h.File.DefaultDirectory);
          if (!h.File.Filters.empty()) {
            Json filters = Json::array();
            for (const auto& f : h.File.Filters) filters.push_back(Json::array({f.DisplayName, f.Pattern}));
            line["filters"] = std::move(filters);
          }
        } else {
          if (!h.Ask.Buttons.empty()) line["buttons"] = h.Ask.Buttons;
          base::SetIfNotEmpty(line, "default", h.Ask.CancelLabel);
        }
        // An answer that is an error prints as an object, an ordinary one as a plain text, so a
        // button that happens to be labelled "error" can't be confused with a failure.
        if (h.Answer.ErrorText) line["answer"] = Json{{"error", *h.Answer.ErrorText}};
        else line["answer"] = h.Answer.Text;
      }
    }
    print(line);
  }

  // "hold EVENT STAGE": the next EVENT whose payload's "stage" is STAGE
  // blocks its sender (after it was printed and counted) until "release",
  // so a script can act at an exact point of a background job.
  void holdIfArmed(const Happening& h) {
    std::unique_lock<std::mutex> lock(holdMu_);
    if (!holdArmed_ || h.Name != holdEvent_ || !h.Payload) return;
    // Parsed without exceptions: a payload that isn't JSON gives a value that is not an object,
    // and the event passes without being held.
    Json payload = Json::parse(*h.Payload, nullptr, false);
    if (!payload.is_object() || !payload.contains("stage") || payload["stage"] != holdStage_) return;
    // Disarmed before waiting, so one hold stops one event; later events with the same stage go
    // through until the next "hold".
    holdArmed_ = false;
    holding_ = true;
    // The wait gives up holdMu_ while it blocks. Otherwise releaseHold could not take the lock to
    // end it.
    holdCv_.wait(lock, [this] { return !holding_; });
  }

  // There is one slot: arming again before the event has come replaces the event and stage waited
  // for.
  void armHold(std::string event, std::string stage) {
    std::lock_guard<std::mutex> lock(holdMu_);
    holdArmed_ = true;
    holdEvent_ = std::move(event);
    holdStage_ = std::move(stage);
  }

  // Disarms as well as releases, so a "release" that runs before the event has arrived cancels the
  // hold. A script that wants to act during the hold should wait for the event first.
  void releaseHold() {
    {
      std::lock_guard<std::mutex> lock(holdMu_);
      holdArmed_ = false;
      holding_ = false;
    }
    holdCv_.notify_all();
  }

  static int64_t msSince(steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - t).count();
  }

  // Runs one step; its result (null when none).
  Json run(app::App& a, platform::shell::FakeShell& shell, const Json& step) {
    std::string name = step[0].get<std::string>();
    Json args = Json::array();
    // References are replaced before the step starts. resolve goes into nested lists, so for
    // parallel those inside the inner steps are replaced here too, before any thread exists.
    for (std::size_t i = 1; i < step.size(); ++i) args.push_back(resolve(step[i]));
    const steady_clock::time_point began = steady_clock::now();
    Json result = nullptr;
    std::optional<base::Error> failure;

    if (name == "parallel") {
      std::vector<std::thread> threads;
      for (const Json& inner : args) {
        // Each thread takes its own copy of its step and calls run, not runTop: inner steps print
        // their lines but get no number for "$N".
        threads.emplace_back([this, &a, &shell, inner] { run(a, shell, inner); });
      }
      // All inner steps have ended before the parallel step prints its own line, whose result is
      // null.
      for (auto& t : threads) t.join();
    } else if (name == "startup") {
      a.startup(base::Context::Background());
    } else if (name == "domReady") {
      a.domReady(a.ctx());
    } else if (name == "beforeClose") {
      result = a.beforeClose(a.ctx());
    } else if (name == "shutdown") {
      a.shutdown(a.ctx());
    } else if (name == "answer") {
      for (const Json& v : args) {
        // Answers are queued in the order written. They have to be queued before the step that
        // opens the dialog, since that step may not return until it has one.
        if (v.is_string()) shell.QueueAnswer(FakeAnswer::Label(v.get<std::string>()));
        else if (v.is_object() && v.contains("error") && v["error"].is_string())
          shell.QueueAnswer(FakeAnswer::Failure(v["error"].get<std::string>()));
        else failure = base::Error("an answer is a text or {\"error\":TEXT}");
      }
    } else if (name == "wait") {
      if (args.empty() || !args[0].is_string()) {
        failure = base::Error("wait needs an event name");
      } else {
        // The count is 1 when left out or not a number.
        int n = args.size() > 1 && args[1].is_number() ? static_cast<int>(args[1].get<double>()) : 1;
        std::string event = args[0].get<std::string>();
        if (!shell.WaitForEvent(event, n, kWaitLimit)) {
          failure = base::Errorf("timed out waiting for %q (%d)", event, n);
        }
      }
    } else if (name == "sleep") {
      // Taken as a double, so fractions of a millisecond are allowed; without a number the step
      // returns at once.
      double ms = !args.empty() && args[0].is_number() ? args[0].get<double>() : 0;
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
    } else if (name == "cacheImportedFonts") {
      // A document as the PDF import hands it over (its JSON file).
      if (args.empty() || !args[0].is_string()) {
        failure = base::Error("cacheImportedFonts needs a document file");
      } else {
        auto doc = readDocument(args[0].get<std::string>());
        if (doc) a.imports().cacheImportedFonts(&*doc);
        else failure = doc.error();
      }
    } else if (name == "await-file") {
      // For a step that must follow something done outside the script
      // (a font copied in by the test while the App runs).
      if (args.empty() || !args[0].is_string()) {
        failure = base::Error("await-file needs a path");
      } else {
        std::filesystem::path p = args[0].get<std::string>();
        const steady_clock::time_point until = steady_clock::now() + kWaitLimit;
        std::error_code ec;
        // Polls every 50 ms. The error_code form of exists doesn't throw, and a path that can't be
        // examined counts as not there yet.
        while (!std::filesystem::exists(p, ec) && steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Looks once more after the loop, so a file that appears during the last pause still
        // counts.
        if (!std::filesystem::exists(p, ec)) failure = base::Errorf("timed out waiting for %s", p.string());
      }
    } else if (name == "hold") {
      if (args.size() != 2 || !args[0].is_string() || !args[1].is_string()) {
        failure = base::Error("hold needs an event name and a stage");
      } else {
        armHold(args[0].get<std::string>(), args[1].get<std::string>());
      }
    } else if (name == "release") {
      releaseHold();
    } else if (name == "stall") {
      // In seconds, while "sleep" takes milliseconds. The value is captured by copy because this
      // step may be over before the work is.
      double s = !args.empty() && args[0].is_number() ? args[0].get<double>() : 0;
      // Deaf to cancellation on purpose: it shows the shutdown deadline.
      a.goBackground([s](const base::Context&) {
        std::this_thread::sleep_for(std::chrono::duration<double>(s));
      });
    } else if (name == "as") {
      // The window whose page makes the following calls.
      if (args.empty() || !args[0].is_string()) {
        failure = base::Error("as needs a window name");
      } else {
        // The name stays in force for all later bound calls until the next "as". Inside parallel
        // steps the setting is shared, so it would also affect the calls beside it.
        std::lock_guard<std::mutex> lock(callerMu_);
        caller_ = args[0].get<std::string>();
      }
    } else if (name == "user-close") {
      // The user asks the window to close; the result tells whether the
      // program cancelled it.
      if (args.empty() || !args[0].is_string()) failure = base::Error("user-close needs a window name");
      else result = shell.FireClosing(args[0].get<std::string>());
    } else {
      std::string caller;
      {
        // Copied under the lock and used after it is released, so a long call doesn't keep another
        // thread's "as" or call waiting.
        std::lock_guard<std::mutex> lock(callerMu_);
        caller = caller_;
      }
      // Must stay alive across CallBound, as it marks which window the call comes from.
      platform::shell::CallingWindowScope scope(caller);
      // The arguments travel as the text of one JSON array, without the step's name.
      auto r = app::CallBound(a, name, base::JsonCompact(args));
      if (r) result = reread(*r);
      else failure = r.error();
    }

    if (failure) {
      Json line = Json::object();
      line["step"] = name;
      line["error"] = failure->Message();
      // The first cause shows what lay behind the text the user would see. An error without causes
      // repeats its own message, so the member is there in every error line.
      line["cause"] = failure->Causes().empty() ? failure->Message() : failure->Causes()[0].Message();
      // Only the runner's own verbs make the run fail. A bound operation that returns an error is
      // an ordinary outcome that a script may want to provoke, so it is printed and the script
      // goes on.
      if (scriptVerbs().contains(name)) failed_ = true;
      line["ms"] = msSince(began);
      print(line);
      return nullptr;
    }
    // {"step":NAME,"ok":RESULT,"ms":N} written around the result, which can
    // be tens of megabytes: no copy of it into a line object.
    const int64_t ms = msSince(began);
    printText("{\"step\":" + base::JsonCompact(Json(name)) + ",\"ok\":" + base::JsonCompact(result) +
              ",\"ms\":" + std::to_string(ms) + "}");
    return result;
  }

  // Runs a step of the script's outer list and keeps its result for "$N". A result is stored for
  // each step, null after a failure, so the numbers match the positions in the script. It is added
  // after the step has ended, so a step can refer only to those before it.
  void runTop(app::App& a, platform::shell::FakeShell& shell, const Json& step) {
    Json r = run(a, shell, step);
    std::lock_guard<std::mutex> lock(resultsMu_);
    results_.push_back(std::move(r));
  }

  bool failed() const { return failed_; }

 private:
  // "$N": the result of top-level step N (counted from 1), also inside
  // objects and lists (a token inside the export options).
  Json resolve(const Json& v) {
    if (v.is_array() || v.is_object()) {
      Json out = v;
      for (auto& item : out) item = resolve(item);
      return out;
    }
    if (!v.is_string()) return v;
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() < 2 || s[0] != '$') return v;
    // "$N.a.b": field a.b of step N's result (null when missing).
    std::size_t dot = s.find('.');
    // In "$3.a.b" the first dot is at index 2, so the number is the one character after "$". The
    // loop below then takes "a" between the dots at 2 and 4, and "b" after the last dot.
    auto n = base::ParseInt(s.substr(1, dot == std::string::npos ? std::string::npos : dot - 1));
    if (!n) return v;
    std::lock_guard<std::mutex> lock(resultsMu_);
    // A number below 1, or of a step that has not finished yet, gives null and not an error.
    if (*n < 1 || static_cast<std::size_t>(*n) > results_.size()) return nullptr;
    Json cur = results_[static_cast<std::size_t>(*n - 1)];
    while (dot != std::string::npos) {
      std::size_t next = s.find('.', dot + 1);
      std::string key = s.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
      if (!cur.is_object() || !cur.contains(key)) return nullptr;
      // Copied out first: the field lives inside cur, and assigning it directly would overwrite
      // the object it is being read from.
      Json field = cur[key];
      cur = std::move(field);
      dot = next;
    }
    return cur;
  }

  std::ostream& out_;
  steady_clock::time_point made_;
  std::mutex outMu_;
  std::mutex resultsMu_;
  std::vector<Json> results_;
  std::mutex callerMu_;
  // Calls made before any "as" step come from the main window.
  std::string caller_{platform::shell::kMainWindow};
  std::atomic<bool> failed_{false};
  std::mutex holdMu_;
  std::condition_variable holdCv_;
  bool holdArmed_ = false;
  bool holding_ = false;
  std::string holdEvent_;
  std::string holdStage_;
};

// One text for every service made to fail by --fail, so a failure caused on purpose can be
// recognised in the output.
base::Error injected() { return base::Error("injected failure"); }


}  // namespace

FVDEV_OPERATION(app, run,
                "[--fail NAMES] [--gpu-disabled] [--profile-recovered] [--splash] [--installer-language FILE] "
                "[--orvane-cacert CA.pem] [--machine-id-file F] [--builtins DIR] [--feed URL] [--cacert FILE] [--ca FILE] "
                "SCRIPT|-: one App on the fake shell (data under XDG_CONFIG_HOME); SCRIPT is a JSON array of "
                "steps [NAME, ARG...]: a bound operation, startup, domReady, beforeClose, shutdown, answer A..., "
                "wait EVENT [N], await-file PATH, hold EVENT STAGE (blocks the sender of the next such event until release), release, sleep MS, stall S, parallel [STEP]..., cacheImportedFonts DOC.json, "
                "as WINDOW (the caller of the following calls; main at first), user-close WINDOW; "
                "\"$N\" is step N's result (from 1), \"$N.a.b\" its field a.b; --orvane-cacert CA.pem and "
                "--machine-id-file F go to the Orvane client's and token store's constructors; --feed URL, --cacert FILE "
                "(TLS trust for feed and download) and --ca FILE (the publisher CA set) go to the update service; "
                "window lines {\"shell\":OP,\"window\":W,...}, {\"shell\":\"open-url\",\"url\":U}") {
  std::set<std::string> fail;
  bool gpuDisabled = false, recovered = false, splash = false;
  std::optional<std::string> installerFile, builtinsDir;
  std::optional<std::string> orvaneCA, machineIDFile;
  std::optional<std::string> updateFeed, updateCACert, publisherCA;
  std::string script;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--fail" && i + 1 < args.size()) {
      std::string list = args[++i];
      std::size_t start = 0;
      // Splits the list at its commas. Empty names are skipped, so "pdf,,settings" and "pdf," are
      // accepted, and a repeated --fail adds to the names already collected.
      while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        static const std::set<std::string> known{"file-system", "templates", "pdf", "settings", "sequences",
                                                 "orvane-credentials", "orvane-profiles", "recovery"};
        // A misspelt service stops the operation; otherwise the script would run with nothing
        // failing.
        if (!name.empty() && !known.contains(name)) return base::Unexpected(base::Errorf("unknown service %q", name));
        if (!name.empty()) fail.insert(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (a == "--gpu-disabled") {
      gpuDisabled = true;
    } else if (a == "--profile-recovered") {
      recovered = true;
    } else if (a == "--splash") {
      splash = true;
    } else if (a == "--builtins" && i + 1 < args.size()) {
      builtinsDir = args[++i];
    } else if (a == "--installer-language" && i + 1 < args.size()) {
      installerFile = args[++i];
    } else if (a == "--orvane-cacert" && i + 1 < args.size()) {
      orvaneCA = args[++i];
    } else if (a == "--feed" && i + 1 < args.size()) {
      updateFeed = args[++i];
    } else if (a == "--cacert" && i + 1 < args.size()) {
      updateCACert = args[++i];
    } else if (a == "--ca" && i + 1 < args.size()) {
      publisherCA = args[++i];
    } else if (a == "--machine-id-file" && i + 1 < args.size()) {
      machineIDFile = args[++i];
    } else if (script.empty() && (a == "-" || a.rfind("--", 0) != 0)) {
      script = a;
    } else {
      return fvdev::UsageError();
    }
  }
  if (script.empty()) return fvdev::UsageError();
  std::string text;
  if (script == "-") {
    text = fvdev::ReadAll(in);
  } else {
    // One byte more than the limit given to the parser below, which applies to the text from a
    // file and from standard input alike.
    auto read = base::ReadRegularFileLimit(script, kMaxScriptBytes + 1);
    if (!read) return base::Unexpected(base::Errorf("cannot read script %q: %w", script, read.error()));
    text = std::move(*read);
  }
  // A record in a step keeps its numbers' digits on the way to the bound
  // operation, as the window's own call text does.
  FV_ASSIGN_OR_RETURN(Json steps, base::ParseJsonDigits(text, kMaxScriptBytes));
  // Nothing has been created yet at this point, so a bad script ends without touching any data.
  FV_TRY(validateSteps(steps));
  // As the program does at start: the version the update check compares.
  base::SetVersion(base::BuildVersion());
  std::optional<std::string> publisherPEM;
  if (publisherCA) {
    // Read here and handed over as text, so a missing file is reported before the App starts. The
    // two other certificate options are handed on as paths.
    FV_ASSIGN_OR_RETURN(std::string pem, base::ReadFileLimit(*publisherCA, 1 << 20));
    publisherPEM = std::move(pem);
  }

  // One moment for both the runner and SplashShownAt, so the splash line's "ms" counts from the
  // time the App believes the splash appeared.
  const steady_clock::time_point made = steady_clock::now();
  Runner runner(out, made);
  // Two callbacks, because holding may block the sender: the first prints the happening, the
  // second then waits if a hold is armed. Blocking in the first would hold up the line that tells
  // of the event.
  auto shell = std::make_shared<platform::shell::FakeShell>(
      [&runner](const Happening& h) { runner.observe(h); },
      [&runner](const Happening& h) {
        if (h.kind == Happening::Kind::Event) runner.holdIfArmed(h);
      });

  app::AppOptions o;
  o.Shell = shell;
  o.Logger = applog::New(applog::FdWriter(2), applog::DebugEnabled(), 100);
  o.Build = app::BuiltInBuildInfo();
  o.GpuDisabled = gpuDisabled;
  o.WebviewProfileRecovered = recovered;
  if (splash) {
    o.Splash = std::make_shared<platform::shell::FakeSplash>(shell);
    o.SplashShownAt = made;
  }
  if (installerFile) {
    std::string file = *installerFile;
    // The file name is captured by value, since the App calls this later. The same applies to the
    // factories below that take a path.
    o.InstallerLanguage = [file] { return platform::os::ReadInstallerLanguage(file); };
  }
  // An updater is set only when one of its options was given; otherwise the App options keep what
  // they have by default. An option left out is passed as an empty text, or as no value for the
  // publisher CAs.
  if (updateFeed || updateCACert || publisherPEM) {
    o.Update = app::NewUpdater({.Feed = updateFeed.value_or(""), .CAFile = updateCACert.value_or(""),
                                .PublisherCAs = publisherPEM});
  }
  if (builtinsDir) o.Builtins = std::make_shared<const app::BuiltinTree>(app::DirBuiltinTree(*builtinsDir));
  auto failing = [&](const char* name) { return fail.contains(name); };
  // Each named service gets a factory that returns an error, so the App meets the failure where it
  // would meet a real one. Factories that aren't replaced stay as AppOptions set them.
  app::ServiceFactories& f = o.Services;
  if (failing("file-system")) {
    f.FileSystem = [](const std::filesystem::path&) -> base::Result<std::unique_ptr<storage::FileSystem>> {
      return base::Unexpected(injected());
    };
  }
  if (failing("templates")) {
    f.Templates = [](const std::filesystem::path&) -> base::Result<std::unique_ptr<tmpl::Repository>> {
      return base::Unexpected(injected());
    };
  }
  if (failing("pdf")) {
    f.PDF = []() -> base::Result<std::unique_ptr<pdf::Service>> { return base::Unexpected(injected()); };
  }
  if (failing("settings")) {
    f.Settings = [](const std::filesystem::path&) -> base::Result<std::unique_ptr<storage::Settings>> {
      return base::Unexpected(injected());
    };
  }
  if (failing("sequences")) {
    f.Sequences = [](const std::filesystem::path&,
                     std::optional<base::Error>*) -> base::Result<std::unique_ptr<sequence::Store>> {
      return base::Unexpected(injected());
    };
  }
  // Test authorities reach the client only through its constructor.
  if (orvaneCA) {
    std::string ca = *orvaneCA;
    f.Client = [ca] {
      orvaneclient::ClientOptions co;
      co.ca_file = ca;
      return std::make_unique<orvaneclient::Client>(std::move(co));
    };
  }
  if (machineIDFile) {
    std::string file = *machineIDFile;
    f.Credentials = [file](const std::filesystem::path& p) {
      orvaneclient::CredentialStoreOptions co;
      co.machine_id = [file] { return platform::os::ReadMachineID({file}); };
      co.warn = [](const std::string& m) { applog::Default().Warn(m); };
      return orvaneclient::NewCredentialStore(p, std::move(co));
    };
  }
  // Comes after the --machine-id-file factory on purpose: both set f.Credentials, and when both
  // are asked for the failure wins.
  if (failing("orvane-credentials")) {
    f.Credentials = [](const std::filesystem::path&) -> base::Result<std::unique_ptr<app::OrvaneCredentialStore>> {
      return base::Unexpected(injected());
    };
  }
  if (failing("orvane-profiles")) {
    f.Profiles = [](const std::filesystem::path&) -> base::Result<std::unique_ptr<orvaneclient::ProfileStore>> {
      return base::Unexpected(injected());
    };
  }
  if (failing("recovery")) {
    f.Recovery = [](const std::filesystem::path&) -> base::Result<std::unique_ptr<recovery::Manager>> {
      return base::Unexpected(injected());
    };
  }

  {
    app::App a(std::move(o));
    for (const Json& step : steps) runner.runTop(a, *shell, step);
    runner.releaseHold();  // a held job must not keep the App from closing
  }
  // Checked after all steps have run: a failed verb doesn't stop the script, it only changes the
  // final status.
  if (runner.failed()) return base::Unexpected(base::Error("a script step failed"));
  return base::Ok();
}

// Prints the path openFile returns, which tells the caller what a relative argument was turned
// into.
FVDEV_OPERATION(app, open, "PATH: hands a folder or a .pdf file to the desktop's handler (xdg-open, first on PATH) "
                           "and prints the absolute path handed over") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string abs, app::openFile(args[0]));
  out << abs << "\n";
  return base::Ok();
}

// Shows the result of sanitizePrintName alone, without a template or a printer.
FVDEV_OPERATION(app, print_name, "NAME: the file name a template of that name is printed under (without \".pdf\")") {
  if (args.size() != 1) return fvdev::UsageError();
  out << app::sanitizePrintName(args[0]) << "\n";
  return base::Ok();
}

// Prints the completed job and does not send it to a printer. The template may be as large as a
// document, the job at most 1 MiB.
FVDEV_OPERATION(app, print_job, "TEMPLATE.json JOB.json: the print job completed from the template") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string ttext, base::ReadFileLimit(args[0], kMaxDocumentBytes));
  auto t = tmpl::ParseTemplateJSON(ttext);
  if (!t) return base::Unexpected(base::Errorf("read template %q: %w", args[0], t.error()));
  FV_ASSIGN_OR_RETURN(std::string jtext, base::ReadFileLimit(args[1], 1 << 20));
  FV_ASSIGN_OR_RETURN(printing::Job job, printing::ParseJobJson(jtext));
  out << app::PrintJobJSON(app::completePrintJob(*t, std::move(job))) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(app, dialog_size,
                "KIND [--content PX]: the dialog kind's size and whether it is content-sized; with PX, the "
                "height a content-sized dialog takes for that content height") {
  // The option comes with its value or not at all, so two arguments are a usage error.
  if (args.empty() || (args.size() != 1 && args.size() != 3)) return fvdev::UsageError();
  std::optional<double> content;
  if (args.size() == 3) {
    if (args[1] != "--content") return fvdev::UsageError();
    auto v = base::ParseFloat(args[2]);
    if (!v) return base::Unexpected(base::Errorf("invalid content height %q", args[2]));
    content = *v;
  }
  auto size = app::dialogSize(args[0]);
  if (!size) return base::Unexpected(base::Errorf("unknown dialog kind %q", args[0]));
  // Starts from the kind's own height, which is printed when no content height is given, also for
  // a content-sized kind.
  int height = size->height;
  if (content) {
    auto h = app::contentSizedDialogHeight(args[0], *content, 0);
    // Asking for a content height with a kind of fixed size is an error, so the table's height
    // isn't mistaken for a computed one.
    if (!h) return base::Unexpected(base::Errorf("dialog kind %q is not content-sized", args[0]));
    height = *h;
  }
  Json j = Json::object();
  j["width"] = size->width;
  j["height"] = height;
  j["contentSized"] = app::dialogContentSized(args[0]);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
