// Runs the built program as a subprocess, as scripts do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/cli.h"
#include "base/test_paths.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;

// What a finished process left behind. The status stays -1 when it did not exit normally, for
// instance when a signal ended it.
struct Proc {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as empty text, so a missing file and an empty one look the
// same to the caller.
std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// FOLIVANT_BIN, when set, points the tests at another folder of programs.
std::string binDir() {
  const char* b = std::getenv("FOLIVANT_BIN");
  return b ? std::string(b) : folivant::base::test_paths::BinaryDir() + "/bin";
}

// Runs a program to its end and collects its status and both outputs. The streams go through files
// rather than pipes, so a child that writes a lot cannot block while the parent is waiting for it.
// The folder is named by process id alone, so calls within one test process must not overlap.
Proc run(const std::string& program, const std::vector<std::string>& args, const std::string& stdinText = "") {
  fs::path tmp = fs::temp_directory_path() / ("fv-cli-run-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  { std::ofstream(tmp / "in") << stdinText; }
  // The child connects the three files to descriptors 0, 1 and 2 and becomes the program. If execv
  // fails it leaves with 127 through _exit, so the copy of the test process neither runs further
  // tests nor flushes inherited buffers twice.
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open((tmp / "in").c_str(), O_RDONLY);
    int out = ::open((tmp / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open((tmp / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
    // execv wants pointers to non-const characters but does not change the strings, so the casts
    // do no harm.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  // The outputs must be read before the folder is removed.
  Proc r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(tmp / "out"), slurp(tmp / "err")};
  fs::remove_all(tmp);
  return r;
}

Proc cli(const std::vector<std::string>& args, const std::string& in = "") {
  return run(binDir() + "/folivant-cli", args, in);
}

// Builds the exact line of a failed command. The message is pasted in without escaping, so a
// message with quotes must be passed already escaped, as the oversized file test does.
std::string failure(const std::string& command, const std::string& code, const std::string& message) {
  return "{\"version\":1,\"ok\":false,\"command\":\"" + command + "\",\"error\":{\"code\":\"" + code +
         "\",\"message\":\"" + message + "\"}}\n";
}

constexpr const char* kHelpText =
    "Folivant CLI\n\nUsage:\n  folivant-cli validate --template FILE.folv\n"
    "  folivant-cli render --template FILE.folv --data FILE.json|- --output FILE.pdf\n"
    "  folivant-cli --version\n\nvalidate checks the portable template and exact packaged fonts.\n"
    "Results are JSON on stdout; errors are JSON on stderr. Existing output files are never replaced.\n";

// Gives each test a folder of its own, named after the process and the test. SetUp clears it
// first, since an earlier run that was cut short may have left one under the same process id.
class CLITest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("fv-cli-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST(CLIDetection, ProgramNameAndFirstArgument) {
  // Backslashes, capitals and the .EXE ending are accepted in the program name, while a command
  // has to match exactly, as Validate shows below.
  EXPECT_TRUE(isFolivantCLIInvocation("C:\\bin\\FOLIVANT-CLI.EXE", {}));
  EXPECT_TRUE(isFolivantCLIInvocation("/usr/bin/folivant-cli", {"anything"}));
  EXPECT_TRUE(isFolivantCLIInvocation("/usr/bin/folivant", {"validate"}));
  EXPECT_TRUE(isFolivantCLIInvocation("folivant", {"-h"}));
  EXPECT_FALSE(isFolivantCLIInvocation("folivant", {"Validate"}));
  EXPECT_FALSE(isFolivantCLIInvocation("folivant", {}));
}

TEST(CLIFlags, ParsingRules) {
  // Mixes one and two dashes, and values after = and in the next argument. The output is given
  // twice, and c.pdf replaces x.
  auto ok = cliFlags("render", {"-template=a", "--data", "b", "--output", "x", "--output=c.pdf"},
                     {"template", "data", "output"});
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["template"], "a");
  EXPECT_EQ((*ok)["data"], "b");
  EXPECT_EQ((*ok)["output"], "c.pdf");
  // Only template is known here, so -h and -help fail as unknown names. In the fifth case parsing
  // ends at extra, so the unknown --data after it is not reached and the message is about
  // positional arguments. The last value is blank, which counts as missing.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-h"}, "Invalid options; use help for usage."},
      {{"--template", "a", "-help"}, "Invalid options; use help for usage."},
      {{"--frob", "a"}, "Invalid options; use help for usage."},
      {{"--template"}, "Invalid options; use help for usage."},
      {{"--template", "a", "extra", "--data", "d"}, "Unexpected positional arguments; use help for usage."},
      {{"--template", "  "}, "--template is required."},
  };
  for (const auto& c : cases) {
    auto r = cliFlags("validate", c.args, {"template"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

TEST(CLIResultLine, KeepsMarkupCharactersAndOmitsEmptyKeys) {
  cliResult r;
  r.OK = true;
  r.Command = "validate";
  r.TemplateName = "A<b>&c";
  r.TemplateSchema = "1.4.0";
  r.Pages = 2;
  std::ostringstream s;
  writeCLIResult(s, r);
  // No template id, output or warnings were set, so their keys are absent, and the markup
  // characters come out unescaped.
  EXPECT_EQ(s.str(),
            "{\"version\":1,\"ok\":true,\"command\":\"validate\",\"template_name\":\"A<b>&c\","
            "\"template_schema\":\"1.4.0\",\"pages\":2}\n");

  // A written file's warnings follow its path.
  r.Command = "render";
  r.Output = "/o/a.pdf";
  r.Warnings = {"page 1 is composited as one picture for its blend modes; its text cannot be selected"};
  std::ostringstream w;
  writeCLIResult(w, r);
  EXPECT_EQ(w.str(),
            "{\"version\":1,\"ok\":true,\"command\":\"render\",\"template_name\":\"A<b>&c\","
            "\"template_schema\":\"1.4.0\",\"pages\":2,\"output\":\"/o/a.pdf\",\"warnings\":[\"page 1 is "
            "composited as one picture for its blend modes; its text cannot be selected\"]}\n");
}

TEST_F(CLITest, HelpVersionAndDetection) {
  // No arguments at all must behave like the three ways of asking for help.
  for (auto args : std::vector<std::vector<std::string>>{{}, {"help"}, {"--help"}, {"-h"}}) {
    Proc r = cli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHelpText);
    EXPECT_EQ(r.err, "");
  }
  Proc v = cli({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_FALSE(v.out.empty());
  EXPECT_EQ(v.out.back(), '\n');
  // The window program answers the same commands when its first argument is one of them.
  Proc viaMain = run(binDir() + "/folivant", {"help"});
  EXPECT_EQ(viaMain.out, kHelpText);
  // Not the headless tool: the window program starts, in a private
  // configuration folder and without a display, so it stops at once.
  fs::path config = fs::temp_directory_path() / ("fv-cli-config-" + std::to_string(::getpid()));
  // The values are copied into strings before the environment is changed, because pointers from
  // getenv may not survive setenv or unsetenv.
  const char* display = std::getenv("DISPLAY");
  std::string savedDisplay = display ? display : "";
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string savedXdg = xdg ? xdg : "";
  ::unsetenv("DISPLAY");
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The capital letter makes this no command, so the window program is what starts.
  Proc notCLI = run(binDir() + "/folivant", {"Validate"});
  // When DISPLAY was not set before, leaving it unset already restores the old state.
  if (display) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
  if (xdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  std::error_code ec;
  fs::remove_all(config, ec);
  EXPECT_EQ(notCLI.status, 1);
  EXPECT_EQ(notCLI.out, "");
  EXPECT_NE(notCLI.err.find("\"msg\":\"Supporting runtime stopped\""), std::string::npos) << notCLI.err;
}

TEST_F(CLITest, UsageErrors) {
  // The files named here need not exist: the arguments are judged before any file is opened, so
  // each case ends with status 2.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"frobnicate"}, failure("frobnicate", "invalid_command", "Unknown command; use help for usage.")},
      {{"render", "--template", "a.folv", "--data", "-"}, failure("render", "missing_argument", "--output is required.")},
      {{"render", "--template", "a.folv", "--data", "-", "--output", "o.pdf", "left"},
       failure("render", "invalid_arguments", "Unexpected positional arguments; use help for usage.")},
      {{"render", "-h"}, failure("render", "invalid_arguments", "Invalid options; use help for usage.")},
      {{"validate"}, failure("validate", "missing_argument", "--template is required.")},
  };
  for (const auto& c : cases) {
    // A failure is written to stderr alone; stdout stays empty, so a script can tell the two apart
    // by stream.
    Proc r = cli(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CLITest, OutputCheckedBeforeTemplate) {
  std::string existing = (dir / "exists.pdf").string();
  std::ofstream(existing) << "keep";
  // A folder whose name ends in .pdf passes the extension rule, so it takes a separate check to
  // refuse it.
  fs::create_directories(dir / "folder.pdf");
  struct Case {
    std::string output;
    std::string err;
  } cases[] = {
      {existing, failure("render", "output_exists", "Output already exists; choose a new path.")},
      {(dir / "missing/o.pdf").string(), failure("render", "invalid_output", "Output directory does not exist.")},
      {(dir / "out.txt").string(), failure("render", "invalid_output", "output path must use a .pdf extension")},
      {(dir / "folder.pdf").string(),
       failure("render", "invalid_output", "output path must be a file, not a directory")},
  };
  for (const auto& c : cases) {
    // The template does not exist either, which would give status 3. Getting 5 shows that the
    // output was looked at first.
    Proc r = cli({"render", "--template", (dir / "no-such.folv").string(), "--data", "-", "--output", c.output});
    EXPECT_EQ(r.status, 5) << c.output;
    EXPECT_EQ(r.err, c.err);
  }
  // The refused run must not have touched the file that was in the way.
  EXPECT_EQ(slurp(existing), "keep");
}

TEST_F(CLITest, TemplateRefusals) {
  // The first file fails on its extension, before its content matters, and ends with 3. The second
  // has the right extension but is no package, and ends with 4.
  std::ofstream(dir / "t.json") << "{}";
  std::ofstream(dir / "broken.folv") << "not a package";
  Proc json = cli({"validate", "--template", (dir / "t.json").string()});
  EXPECT_EQ(json.status, 3);
  EXPECT_EQ(json.err,
            failure("validate", "template_unavailable", "template path must use an allowed extension"));
  Proc broken = cli({"render", "--template", (dir / "broken.folv").string(), "--data", "-", "--output",
                    (dir / "o.pdf").string()});
  EXPECT_EQ(broken.status, 4);
  EXPECT_NE(broken.err.find("\"code\":\"invalid_template\""), std::string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(dir / "o.pdf"));
  // rfind with position 0 tests for a prefix: it gives npos unless the name starts with it. Names
  // with this prefix are staged files, and none may be left behind.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind(".folivant-", 0), std::string::npos);
}

TEST_F(CLITest, RendersTheSampleAndRefusesBadData) {
  std::string sample = folivant::base::test_paths::BinaryDir() + "/samples/sample.folv";
  if (!fs::exists(sample)) GTEST_SKIP() << "the sample package is built by the folivant_sample target";
  // An empty input and a null both lack an opening brace. The run of blanks is one byte over 1
  // MiB, and gets the size message because length is checked before content. Line breaks after the
  // object are allowed.
  struct Case {
    std::string data;
    int status;
    std::string message;
  } cases[] = {
      {"", 3, "Data must be a JSON object."},
      {"null", 3, "Data must be a JSON object."},
      {"{}{}", 3, "Data must contain exactly one JSON object."},
      {std::string(1048577, ' '), 3, "The JSON data exceeds the 1 MiB limit."},
      {"{\"customer\":{\"name\":\"Ada\"}}\n\n", 0, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case writes to a name of its own, so an output left by one cannot make the next fail as
    // already existing.
    fs::path out = dir / ("o" + std::to_string(n++) + ".pdf");
    Proc r = cli({"render", "--template", sample, "--data", "-", "--output", out.string()}, c.data);
    EXPECT_EQ(r.status, c.status) << c.message;
    if (c.status == 0) {
      EXPECT_EQ(r.out.rfind("{\"version\":1,\"ok\":true,\"command\":\"render\"", 0), 0u) << r.out;
      // The closing brace right after the path also shows that no warnings key follows.
      EXPECT_NE(r.out.find("\"output\":\"" + out.string() + "\"}"), std::string::npos) << r.out;
      EXPECT_TRUE(fs::exists(out));
    } else {
      EXPECT_EQ(r.err, failure("render", "invalid_data", c.message));
      EXPECT_FALSE(fs::exists(out));
    }
  }
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind(".folivant-", 0), std::string::npos);
}

TEST_F(CLITest, OversizedDataFileIsRefusedBeforeReading) {
  std::string sample = folivant::base::test_paths::BinaryDir() + "/samples/sample.folv";
  if (!fs::exists(sample)) GTEST_SKIP() << "the sample package is built by the folivant_sample target";
  // The same size as in the standard input case above, but a file is measured by the path check.
  // The code is therefore data_unavailable, and the message gives the limit in bytes.
  fs::path data = dir / "big.json";
  { std::ofstream(data) << std::string(1048577, ' '); }
  Proc r = cli({"render", "--template", sample, "--data", data.string(), "--output", (dir / "o.pdf").string()});
  EXPECT_EQ(r.status, 3);
  // The quotes around the path carry backslashes because they stand escaped in the JSON line.
  EXPECT_EQ(r.err, failure("render", "data_unavailable",
                           "file \\\"" + fs::absolute(data).string() + "\\\" exceeds the 1048576 byte limit"));
  EXPECT_FALSE(fs::exists(dir / "o.pdf"));
}

// True once the process has a handler for SIGINT: the command line installs it
// just before rendering, so a signal sent after that lands mid-render.
bool catchesSIGINT(pid_t pid) {
  // Linux lists the caught signals in this file as a hexadecimal mask. If the file cannot be read,
  // as when the process is gone, the answer is false.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    // Signal n has bit n - 1. SIGINT is 2, so its bit is the second one, and a mask of 2 would
    // mean that SIGINT alone is caught.
    return (mask & (1ULL << (SIGINT - 1))) != 0;
  }
  return false;
}

// Starts a long render, sends `signals` SIGINTs once the handler is in
// place, and checks it ended as a cancelled render that left nothing.
void interruptLongRender(const fs::path& dir, int signals) {
  // Hundreds of pages, each composited for its blend mode at print resolution:
  // far longer than it takes to notice the handler and send the signal.
  std::string pages;
  // Page 0 gets no comma before it. Ids and order follow the index, so the 400 pages stay
  // distinct.
  for (int i = 0; i < 400; ++i) {
    if (i) pages += ",";
    pages += "{\"id\":\"p" + std::to_string(i) + "\",\"order\":" + std::to_string(i) +
             ",\"elements\":[{\"id\":\"r" + std::to_string(i) +
             "\",\"type\":\"shape\",\"name\":\"Tint\",\"shape_type\":\"rectangle\",\"position\":{\"x\":10,\"y\":10},"
             "\"size\":{\"width\":150,\"height\":200},\"visible\":true,\"zIndex\":0,"
             "\"style\":{\"fill_color\":\"#336699\",\"blend_mode\":\"multiply\"}}]}";
  }
  std::ofstream(dir / "long.json")
      << "{\"id\":\"long\",\"name\":\"Long\",\"category\":\"custom\",\"version\":\"1.4.0\",\"locale\":\"en\",\"format_locale\":\"en-US\","
         "\"created_at\":\"2026-01-01T00:00:00Z\",\"updated_at\":\"2026-01-01T00:00:00Z\","
         "\"settings\":{\"page_size\":\"A4\",\"orientation\":\"portrait\",\"unit\":\"mm\","
         "\"margins\":{\"top\":10,\"right\":10,\"bottom\":10,\"left\":10},\"background_color\":\"#ffffff\"},"
         "\"pages\":["
      << pages << "]}";
  fs::path pkg = dir / "long.folv";
  // The package is built by the fvdev tool from the JSON, so the render gets past template
  // validation and reaches the slow part.
  Proc packed = run(binDir() + "/fvdev", {"folv", "write", (dir / "long.json").string(), pkg.string()});
  // ASSERT macros return from the function they stand in, so this helper has to return void, and a
  // failure here skips the rest of it.
  ASSERT_EQ(packed.status, 0) << packed.err;
  fs::path out = dir / "long.pdf";

  fs::path errFile = dir / "err.txt";
  std::string data = (dir / "record.json").string();
  std::ofstream(data) << "{}";
  // run cannot be used here, because it waits for the child to end and the signal has to arrive
  // while the child is still working.
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0), ::dup2(err, 2);
    std::string program = binDir() + "/folivant-cli";
    // These strings must live until execv, since argv holds pointers into them.
    std::string p = pkg.string(), o = out.string();
    const char* argv[] = {program.c_str(), "render", "--template", p.c_str(), "--data", data.c_str(), "--output",
                          o.c_str(), nullptr};
    ::execv(program.c_str(), const_cast<char**>(argv));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // Wait for the handler (a condition, not a time); give up only if the
  // process ended before installing it.
  bool armed = false;
  int st = 0;
  while (!armed) {
    // With WNOHANG, waitpid returns at once: 0 while the child runs, its id once it has ended. In
    // the second case the loop stops unarmed, and the assertion below prints what the child wrote.
    if (::waitpid(pid, &st, WNOHANG) == pid) break;
    armed = catchesSIGINT(pid);
    if (!armed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(armed) << "the command line ended before rendering: " << slurp(errFile);
  // Pending signals of the same kind do not queue, so two sent back to back may arrive as one. The
  // checks below must hold either way.
  for (int i = 0; i < signals; ++i) ::kill(pid, SIGINT);
  ::waitpid(pid, &st, 0);
  // Ending by signal would mean that SIGINT killed the process before it could remove its files
  // and write its line.
  ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  EXPECT_EQ(WEXITSTATUS(st), 6);
  // The line is the same whether the rendering stopped by itself or was given up on, so this check
  // covers both ways out.
  EXPECT_EQ(slurp(errFile), failure("render", "cancelled", "Rendering was cancelled."));
  EXPECT_FALSE(fs::exists(out));
  // The folder still holds this test's own inputs, so the check looks for the staging prefix
  // instead of expecting an empty folder.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind(".folivant-", 0), std::string::npos) << e.path();
}

TEST_F(CLITest, InterruptDuringALongRenderCancelsAndLeavesNothing) { interruptLongRender(dir, 1); }

// A second signal gives up on the rendering at once if it is still running
// (a read stuck where no cancellation reaches): the same cancelled result,
// no staged file, rather than the process killed with its files left.
TEST_F(CLITest, SecondInterruptEndsAsCancelledAndLeavesNothing) { interruptLongRender(dir, 2); }

}  // namespace
}  // namespace folivant::app
