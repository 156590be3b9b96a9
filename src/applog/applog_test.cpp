/*
 * Tests the logger from the outside: records go through a logger into a string stream, and the
 * lines are parsed back as JSON to check layout, redaction and level filtering. The ring of error
 * records, the current logger and the environment switch belong to the whole process, so tests
 * that depend on them set them up first, and several put them back at the end. The ring tests read
 * the same records through RecentErrors and compare them with what the lines hold.
 */
#include "applog/applog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/rfc3339.h"

namespace folivant::applog {
namespace {

using OJson = nlohmann::ordered_json;

// Parses each line on its own; OJson::parse throws on text that is not JSON, so a torn or
// unescaped line fails the calling test. Empty text gives an empty list.
std::vector<OJson> parseLines(const std::string& text) {
  std::vector<OJson> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(OJson::parse(line));
  return out;
}

// Returns the keys in the order they were written, which works because ordered_json keeps
// insertion order where plain json would sort them.
std::vector<std::string> keys(const OJson& obj) {
  std::vector<std::string> k;
  for (const auto& [key, _] : obj.items()) k.push_back(key);
  return k;
}

// Sets FOLIVANT_DEBUG for one scope, or unsets it when given null, and restores the earlier state
// on destruction. Unset and empty are kept apart through had_. It changes the environment of the
// whole process, so it must not be used while other threads read it.
class EnvGuard {
 public:
  explicit EnvGuard(const char* value) {
    const char* old = std::getenv("FOLIVANT_DEBUG");
    had_ = old != nullptr;
    // The text is copied because the pointer from getenv may not survive the setenv or unsetenv
    // below.
    if (had_) old_ = old;
    if (value == nullptr) {
      unsetenv("FOLIVANT_DEBUG");
    } else {
      setenv("FOLIVANT_DEBUG", value, 1);
    }
  }
  ~EnvGuard() {
    if (had_) {
      setenv("FOLIVANT_DEBUG", old_.c_str(), 1);
    } else {
      unsetenv("FOLIVANT_DEBUG");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(DebugEnabled, ReadsTheSwitch) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {
      {nullptr, false}, {"", false},  {" OFF ", false}, {"False", false}, {"0", false},
      {"no", false},    {"1", true},  {"yes", true},    {"00", true},     {"debug", true},
      {"\ttrue\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EnvGuard env(c.value);
    EXPECT_EQ(DebugEnabled(), c.on);
  }
}

// A level is measured from the nearest name at or below it: 7 is WARN (4) plus 3. Levels under
// DEBUG have no lower name, so -10 becomes DEBUG with -10 - (-4) = -6.
TEST(LevelName, NamesAndOffsets) {
  struct Case {
    Level level;
    const char* name;
  } cases[] = {
      {LevelDebug, "DEBUG"}, {LevelInfo, "INFO"},  {LevelWarn, "WARN"},    {LevelError, "ERROR"},
      {10, "ERROR+2"},       {1, "INFO+1"},        {-10, "DEBUG-6"},       {-2, "DEBUG+2"},
      {7, "WARN+3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(LevelName(c.level), c.name);
  }
}

TEST(Logger, LineLayoutAndGroups) {
  std::ostringstream out;
  Logger log = New(out, false, 100);
  log.Info("hello", {{"a", 1}, {"b", "x"}});
  // The order of the calls matters: "pre" is added before the group opens and stays at the top
  // level, while "path" and "n" come later and land inside "export".
  log.With({{"pre", true}}).WithGroup("export").Warn("w", {{"path", "p.pdf"}, {"n", 2.5}});
  log.WithGroup("empty").Info("no attrs");
  log.Info("grouped", {Group("db", {{"host", "h"}, {"port", 5432}}), Group("none", {})});
  log.Debug("dropped at info level");

  auto lines = parseLines(out.str());
  // Five records are logged but the debug one is below the info minimum, which leaves four lines.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(keys(lines[0]), (std::vector<std::string>{"time", "level", "msg", "a", "b"}));
  EXPECT_EQ(lines[0]["level"], "INFO");
  EXPECT_EQ(lines[0]["a"], 1);
  auto t = base::ParseRFC3339(lines[0]["time"].get<std::string>());
  EXPECT_TRUE(t.has_value());

  EXPECT_EQ(keys(lines[1]), (std::vector<std::string>{"time", "level", "msg", "pre", "export"}));
  EXPECT_EQ(lines[1]["export"]["path"], "p.pdf");
  EXPECT_EQ(lines[1]["export"]["n"], 2.5);

  EXPECT_EQ(keys(lines[2]), (std::vector<std::string>{"time", "level", "msg"}));
  EXPECT_EQ(lines[3]["db"]["port"], 5432);
  // A group without members writes no object at all, just as the "empty" group above left no key.
  EXPECT_FALSE(lines[3].contains("none"));
}

// Line breaks inside values must be escaped, so the one raw newline is the line's end. The byte
// 0xFF is not valid UTF-8 and comes back as the replacement character U+FFFD, bytes EF BF BD.
TEST(Logger, AwkwardTextStaysOneLine) {
  std::ostringstream out;
  Logger log = New(out, false, 100);
  log.Info("line\nbreak \"quoted\"", {{"v", "a\r\nb\t\"c\"\\ \x01 \xff"}});
  std::string text = out.str();
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  auto lines = parseLines(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["msg"], "line\nbreak \"quoted\"");
  EXPECT_EQ(lines[0]["v"], "a\r\nb\t\"c\"\\ \x01 \xEF\xBF\xBD");
}

// The key alone decides here, so even the number 42 under "apiToken" turns into the marker text.
// "keyboard" shows that "key" by itself does not make a key secret.
TEST(Redaction, SecretKeysBlankAnyValue) {
  struct Case {
    const char* key;
    AttrValue value;
    OJson want;
  } cases[] = {
      {"user_password", AttrValue("hunter2"), "[REDACTED]"},
      {"apiToken", AttrValue(42), "[REDACTED]"},
      {"Cookie", AttrValue(true), "[REDACTED]"},
      {"private-key", AttrValue("k"), "[REDACTED]"},
      {"private_key", AttrValue(1.5), "[REDACTED]"},
      {"PrivateKey", AttrValue("k"), "[REDACTED]"},
      {"AUTHORIZATION", AttrValue("Basic x"), "[REDACTED]"},
      {"count", AttrValue(42), 42},
      {"keyboard", AttrValue("qwerty"), "qwerty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::ostringstream out;
    New(out, false, 100).Info("m", {{c.key, c.value}});
    auto lines = parseLines(out.str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][c.key], c.want);
  }
}

// The secret ends at a space, ";", "&" or "," and the text after it is kept. In
// "authorization:Bearer xyz" both prefixes stay and just "xyz" is replaced; "password=" has
// nothing after it and is left unchanged.
TEST(Redaction, ValuePattern) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"login password=abc;x", "login password=[REDACTED];x"},
      {"Bearer abc def", "Bearer [REDACTED] def"},
      {"GET https://h/x?token=abc&b=1 failed", "GET https://h/x?token=[REDACTED]&b=1 failed"},
      {"u?key=1&secret=2&password=3", "u?key=[REDACTED]&secret=[REDACTED]&password=[REDACTED]"},
      {"Secret : s3, next", "Secret : [REDACTED], next"},
      {"authorization:Bearer xyz", "authorization:Bearer [REDACTED]"},
      {"Authorization: bearer  xyz, next", "Authorization: bearer  [REDACTED], next"},
      {"private key=abc", "private key=[REDACTED]"},
      {"nothing to hide", "nothing to hide"},
      {"password=", "password="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RedactText(c.in), c.want);
  }
}

TEST(Redaction, MessagesErrorsAndObjectsInLineAndRing) {
  ClearRecentErrors();
  std::ostringstream out;
  Logger log = New(out, false, 100);
  // The two members are caught by different rules: "url" has a harmless key and a secret in its
  // text, while "Password" is blanked for its key although its value is a number.
  base::ValueMap nested{{"url", base::Value("x?token=abc")}, {"Password", base::Value(3.0)}};
  log.Error("login password=abc;x",
            {Err(base::Error("GET https://h/x?token=abc&b=1 failed")),
             Any("obj", base::Value(std::move(nested)))});
  auto lines = parseLines(out.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["msg"], "login password=[REDACTED];x");
  EXPECT_EQ(lines[0]["error"], "GET https://h/x?token=[REDACTED]&b=1 failed");
  EXPECT_EQ(lines[0]["obj"]["url"], "x?token=[REDACTED]");
  EXPECT_EQ(lines[0]["obj"]["Password"], "[REDACTED]");

  auto ring = RecentErrors();
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].Message, "login password=[REDACTED];x");
  EXPECT_EQ(ring[0].Attrs["error"], "GET https://h/x?token=[REDACTED]&b=1 failed");
  // The ring stores the object as text instead of nested JSON, with "Password" ahead of "url"
  // although it was inserted second.
  EXPECT_EQ(ring[0].Attrs["obj"], "map[Password:[REDACTED] url:x?token=[REDACTED]]");
}

TEST(Ring, KeepsNewestErrorRecordsOnly) {
  ClearRecentErrors();
  std::ostringstream out;
  Logger log = New(out, true, 100);
  log.Info("info");
  log.Warn("warn");
  log.Debug("debug");
  // These 101 errors and the one at level 10 make 102 records; with room for 100, e0 and e1 are
  // pushed out and e2 is the oldest left. The info, warn and debug records are written as lines
  // but never enter the ring.
  for (int i = 0; i < 101; ++i) log.Error("e" + std::to_string(i));
  log.Log(10, "higher");
  auto ring = RecentErrors();
  ASSERT_EQ(ring.size(), 100u);
  EXPECT_EQ(ring.front().Message, "e2");
  EXPECT_EQ(ring.back().Message, "higher");
  EXPECT_EQ(ring.back().Level, "ERROR+2");
  ClearRecentErrors();
  EXPECT_TRUE(RecentErrors().empty());
}

TEST(Ring, NamesOperationAndSharing) {
  ClearRecentErrors();
  std::ostringstream a, b;
  Logger first = New(a, false, 100);
  Logger second = New(b, false, 0);  // 0 means 100
  // Two loggers with separate streams feed one ring, so both records appear there in the order
  // they were logged.
  first.With({{"job", 7}}).WithGroup("export").Error("failed", {{"path", "/x"}});
  second.Error("crashed", {{"operation", "crash_sentinel"}, {"when", base::TimePoint{}}});
  auto ring = RecentErrors();
  ASSERT_EQ(ring.size(), 2u);
  // An attribute added before the group also gets the group's name.
  EXPECT_EQ(ring[0].Attrs, (std::map<std::string, std::string>{{"export.job", "7"},
                                                               {"export.path", "/x"}}));
  EXPECT_EQ(ring[0].Operation, "");
  EXPECT_EQ(ring[1].Operation, "crash_sentinel");
  // The operation is copied into its own field and also stays among the attributes.
  EXPECT_EQ(ring[1].Attrs.at("operation"), "crash_sentinel");

  auto json = OJson::parse(DiagnosticRecordsJson(ring));
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(keys(json[0]), (std::vector<std::string>{"time", "level", "message", "attributes"}));
  EXPECT_EQ(keys(json[1]),
            (std::vector<std::string>{"time", "level", "message", "operation", "attributes"}));
  ClearRecentErrors();
}

TEST(StartDebug, OffLogsNothingOnLogsTiming) {
  std::ostringstream out;
  {
    EnvGuard env(" OFF ");
    // Configure reads the environment switch when it is called, so it has to run inside the
    // guard's scope.
    Configure(out);
    EXPECT_FALSE(DebugTimingsOn());
    DebugDone done = StartDebug("x.y");
    done();
  }
  EXPECT_EQ(out.str(), "");
  {
    EnvGuard env("00");
    Configure(out);
    EXPECT_TRUE(DebugTimingsOn());
    DebugDone done = StartDebug("x.y", {{"cache_hit", true}});
    done();
  }
  auto lines = parseLines(out.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(keys(lines[0]), (std::vector<std::string>{"time", "level", "msg", "operation",
                                                      "duration_ms", "cache_hit"}));
  EXPECT_EQ(lines[0]["level"], "DEBUG");
  EXPECT_EQ(lines[0]["msg"], "operation timing");
  EXPECT_EQ(lines[0]["operation"], "x.y");
  EXPECT_TRUE(lines[0]["duration_ms"].is_number_integer());
  // Part milliseconds are cut off, so a timing that ends at once reports 0.
  EXPECT_EQ(lines[0]["duration_ms"], 0);
  // The current logger still writes to the local stream, so it is replaced before that stream is
  // destroyed.
  Configure(DiscardWriter());
}

TEST(Logger, ConcurrentLinesStayWhole) {
  ClearRecentErrors();
  std::ostringstream out;
  Logger log = New(out, false, 100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i) log.Error("e", {{"t", t}, {"i", i}});
    });
  }
  // All threads must finish before the stream is read. Eight threads with 50 records each give 400
  // whole lines, while the ring keeps just 100 of them.
  for (auto& th : threads) th.join();
  EXPECT_EQ(parseLines(out.str()).size(), 400u);
  EXPECT_EQ(RecentErrors().size(), 100u);
  ClearRecentErrors();
}

}  // namespace
}  // namespace folivant::applog
