/*
 * Exercises the file sources end to end: each fixture test writes its input into a temporary
 * directory of its own, builds a configuration and checks columns, records, warnings or exact
 * error text. Whole reads go through OpenContext and its process-wide cache, while streams go
 * through OpenStream and bypass that cache; several tests run both on the same file and require
 * equal records. Because the cache outlives a test, the fixture empties it before and after. The
 * text decoder and the configuration's JSON form are tested without the fixture, as they need no
 * file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "applog/applog.h"
#include "base/fmt.h"
#include "base/regular_file.h"
#include "base/utf8.h"
#include "datasource/datasource.h"
#include "datasource/text_decoding.h"
#include "safepath/safepath.h"

namespace folivant::datasource {
namespace {

namespace fs = std::filesystem;

class FileSourcesTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
  // pointer to a literal. A failed ASSERT here makes the framework skip the test body, so no test
  // runs with an empty directory name.
  void SetUp() override {
    char tmpl[] = "/tmp/datasource-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ClearCache();
  }
  void TearDown() override {
    ClearCache();
    fs::remove_all(dir_);
  }
  // Binary mode keeps bytes such as "\r\n" and byte order marks exactly as given. The stream is a
  // temporary, destroyed at the end of its statement, so the data is flushed and the file closed
  // before the path is returned. Writing a name again replaces the earlier content.
  std::string write(const std::string& name, const std::string& data) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  // Everything but type and path stays at its default, so the delimiter is detected, a header row
  // is expected and the text is taken as UTF-8 unless a test sets otherwise.
  static SourceConfig csv(const std::string& path) {
    SourceConfig c;
    c.type = "csv";
    c.path = path;
    return c;
  }
  // The background context never ends, so this waits for the reader and its result is the reader's
  // own, never a cancellation.
  static base::Result<DataSourcePtr> open(const SourceConfig& c) {
    return OpenContext(base::Context::Background(), c);
  }

  std::string dir_;
};

// The header "Name, ,Name,name" shows the naming rules: the blank name takes its 1-based position
// (column2), the repeated one gets a suffix (Name_2), and "name" is kept because names differ by
// case. The byte order mark must not end up inside the first name.
TEST_F(FileSourcesTest, CsvHeaderBomAndTyping) {
  auto src = open(csv(write("a.csv", "\xEF\xBB\xBFName, ,Name,name\n007,\"1.234,56 \xE2\x82\xAC\",Nan,TRUE\n")));
  ASSERT_TRUE(src.has_value()) << src.error().Message();
  EXPECT_EQ((*src)->Columns(), (std::vector<std::string>{"Name", "column2", "Name_2", "name"}));
  ASSERT_EQ((*src)->RowCount(), 1u);
  base::Record r = (*src)->Row(0);
  // Leading zeros make 007 an identifier rather than the number 7, so it stays text.
  EXPECT_EQ(r["Name"], base::Value("007"));
  // Both separators occur in the cell, so it is not ambiguous even without a numberFormat: the
  // point groups and the last separator, the comma, is the decimal one, which gives 1234.56.
  EXPECT_EQ(r["column2"], base::Value(1234.56, "1.234,56 \xE2\x82\xAC"));
  EXPECT_EQ(r["Name_2"], base::Value("Nan"));
  EXPECT_EQ(r["name"], base::Value(true, "TRUE"));  // computes as true, prints as written
}

// The first row has two semicolons and one comma, so the semicolon is detected and "c,d" stays one
// cell. That row also fixes the width at three columns: "1;2;3;4;5" loses its last two cells and
// "1;2" gets an empty third one.
TEST_F(FileSourcesTest, CsvWithoutHeaderAndRaggedRows) {
  SourceConfig c = csv(write("b.csv", "a;b;c,d\n1;2;3;4;5\n\n ; ;\n1;2\n"));
  c.hasHeader = false;
  auto src = open(c);
  ASSERT_TRUE(src.has_value()) << src.error().Message();
  EXPECT_EQ((*src)->Columns(), (std::vector<std::string>{"column1", "column2", "column3"}));
  // Five lines follow one another, but the empty line and " ; ;", whose cells are all blank, give
  // no record, which leaves three.
  ASSERT_EQ((*src)->RowCount(), 3u);  // the blank row is dropped
  EXPECT_EQ((*src)->Row(0)["column3"], base::Value("c,d"));
  EXPECT_EQ((*src)->Row(1)["column3"], base::Value(3.0, "3"));
  // A cell missing from a short row is an empty text, not a null.
  EXPECT_EQ((*src)->Row(2)["column3"], base::Value(std::string()));
}

TEST_F(FileSourcesTest, CsvEmptyInputs) {
  for (const char* data : {"", "\xEF\xBB\xBF", "\n\n\r\n"}) {
    SCOPED_TRACE(data);
    // Every round rewrites the same path, so the cache is emptied to make sure that this round's
    // bytes are the ones read.
    ClearCache();
    auto src = open(csv(write("e.csv", data)));
    ASSERT_TRUE(src.has_value()) << src.error().Message();
    EXPECT_TRUE((*src)->Columns().empty());
    EXPECT_EQ((*src)->RowCount(), 0u);
  }
}

// Two families of message are told apart here: a fault in the configuration starts with the
// sentinel's text, while a failure to reach the file starts with "read csv: " and does not.
TEST_F(FileSourcesTest, CsvErrors) {
  EXPECT_EQ(open(csv("")).error().Message(),
            "invalid data source configuration: csv source requires a file path");
  auto missing = open(csv(dir_ + "/nope.csv"));
  EXPECT_EQ(missing.error().Message(), "read csv: open " + dir_ + "/nope.csv: no such file or directory");
  EXPECT_EQ(open(csv(dir_)).error().Message(), "read csv: \"" + dir_ + "\" is a directory");
  SourceConfig quote = csv(write("q.csv", "a\n"));
  // A quote cannot be the delimiter, since it already opens and closes fields. The refusal comes
  // from the CSV parser, yet it has to carry the configuration sentinel because the setting is at
  // fault.
  quote.delimiter = "\"";
  auto bad = open(quote);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(base::Is(bad.error(), ErrInvalidSourceConfig));
  EXPECT_EQ(bad.error().Message(),
            "invalid data source configuration: parse csv: csv: invalid field or comment delimiter");
}

TEST_F(FileSourcesTest, CsvSizeLimitWithoutReading) {
  // A sparse file: past the limit it is refused before a byte is read.
  std::string over = write("over.csv", "");
  // truncate lengthens the empty file to 268435457 bytes, one more than the limit, without writing
  // any data.
  ASSERT_EQ(::truncate(over.c_str(), kMaxFileSize + 1), 0);
  auto big = open(csv(over));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(),
            "read csv: file \"" + over + "\" exceeds the 268435456 byte limit");
  // The typed error must still be found beneath the "read csv: " wrapping, so callers can
  // recognise the size limit without comparing text.
  EXPECT_NE(base::As<safepath::ErrTooLarge>(big.error()), nullptr);
}

// The cases fix how a root becomes records. In the first, "data" holds a string and is passed
// over, so the array under "items" supplies two records whose columns are joined in order of
// appearance. An object without such an array is itself the one record, scalars in an array go
// under "value", and a nested object stays a single column.
TEST_F(FileSourcesTest, JsonShapes) {
  struct Case {
    const char* data;
    std::vector<std::string> columns;
    std::size_t rows;
  } cases[] = {
      {R"({"data":"x","items":[{"a":1},{"b":2}]})", {"a", "b"}, 2},
      {R"({"name":"solo"})", {"name"}, 1},
      {R"([1,"a",null])", {"value"}, 3},
      {R"([])", {}, 0},
      {R"({"records":[{"c":{"d":1}}]})", {"c"}, 1},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    SourceConfig cfg;
    cfg.type = "json";
    cfg.path = write("j" + std::to_string(i++) + ".json", c.data);
    auto src = open(cfg);
    ASSERT_TRUE(src.has_value()) << src.error().Message();
    EXPECT_EQ((*src)->Columns(), c.columns);
    EXPECT_EQ((*src)->RowCount(), c.rows);
  }
}

TEST_F(FileSourcesTest, JsonErrors) {
  SourceConfig cfg;
  cfg.type = "json";
  cfg.path = write("root.json", "42");
  EXPECT_EQ(open(cfg).error().Message(),
            "invalid data source configuration: json root must be an array or object, got float64");
  // A byte-order mark before anything but JSON is still refused by the parse.
  cfg.path = write("bom.json", "\xEF\xBB\xBFx[]");
  auto bom = open(cfg);
  ASSERT_FALSE(bom.has_value());
  // Just the beginning is compared, because the rest is the JSON parser's own wording.
  EXPECT_EQ(bom.error().Message().rfind("invalid data source configuration: parse json: ", 0), 0u);
  cfg.path = dir_ + "/none.json";
  EXPECT_EQ(open(cfg).error().Message(),
            "read json: open " + dir_ + "/none.json: no such file or directory");
  cfg.path = "";
  EXPECT_EQ(open(cfg).error().Message(),
            "invalid data source configuration: json source requires a file path");
}

// Every record of a stream, or the error that ended it.
base::Result<std::vector<base::Record>> drain(RecordStream& s) {
  // An error from Next returns at once and drops the records gathered so far, so a caller sees
  // either the complete list or the error.
  std::vector<base::Record> out;
  for (;;) {
    // A fresh record each round keeps fields of the previous one out of the next, and leaves
    // nothing behind when Next answers false.
    base::Record r;
    FV_ASSIGN_OR_RETURN(bool more, s.Next(r));
    if (!more) return out;
    out.push_back(std::move(r));
  }
}

// Streams give the records the whole-source readers give, one at a time;
// a CSV row of the wrong length is named.
TEST_F(FileSourcesTest, StreamsMatchTheSourceReaders) {
  struct Case {
    const char* type;
    const char* data;
    std::vector<std::string> warnings = {};
  } cases[] = {
      {"csv", "a,b.c,d\n1,\"x, y\",+44 20 7946 0321\n\n ,,\n007,\"two\nlines\",1E3\n3\n",
       {"record 3 (line 7): 1 cells where the header has 3, so \"b.c\", \"d\" are empty"}},
      {"csv", "a,b\n1,2,3,4\n",
       {"record 1 (line 2): 4 cells where the header has 2, so the 2 cells after the last column are dropped"}},
      {"csv", ""},
      {"csv", "a,b\n"},
      {"json", R"([{"a":1,"b":{"c":[1,2,"]"]}}, "s\"]", 3, null, [1,[2]], {"e":"\\"}] )"},
      {"json", " [ ] "},
      {"json", R"({"data":"x","items":[{"a":1},{"b":2}]})"},
      {"json", R"({"name":"solo"})"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    SourceConfig cfg;
    cfg.type = c.type;
    cfg.path = write("s" + std::to_string(i++) + "." + c.type, c.data);
    auto src = open(cfg);
    ASSERT_TRUE(src.has_value()) << src.error().Message();
    auto stream = OpenStream(base::Context::Background(), cfg);
    ASSERT_TRUE(stream.has_value()) << stream.error().Message();
    auto records = drain(**stream);
    ASSERT_TRUE(records.has_value()) << records.error().Message();
    EXPECT_EQ(*records, (*src)->Rows());
    // Warnings are asked for after draining, since a stream only notices a row's length when it
    // reads that row.
    EXPECT_EQ((*stream)->Warnings(), c.warnings);
  }
}

// JSON numbers are doubles in the record; a whole number with more digits
// than a double holds keeps them as its text (read whole and streamed).
TEST_F(FileSourcesTest, JsonLongIntegersKeepTheirDigits) {
  SourceConfig cfg;
  cfg.type = "json";
  cfg.path = write("long.json", R"([{"ref": 12345678901234567890, "n": 7, "neg": -9007199254740993, "x": 1.5}])");
  auto src = open(cfg);
  ASSERT_TRUE(src.has_value()) << src.error().Message();
  auto stream = OpenStream(base::Context::Background(), cfg);
  ASSERT_TRUE(stream.has_value()) << stream.error().Message();
  auto streamed = drain(**stream);
  ASSERT_TRUE(streamed.has_value());
  // One record from each reader goes through the same checks, so the two paths cannot drift apart
  // in how they keep digits.
  const std::vector<base::Record> both = {(*src)->Rows()[0], (*streamed)[0]};
  for (const base::Record& r : both) {
    EXPECT_EQ(r.at("ref"), base::Value(12345678901234567890.0, "12345678901234567890"));
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: it rounds to
    // 9007199254740992, so only the kept text still ends in 3.
    EXPECT_EQ(r.at("neg"), base::Value(-9007199254740993.0, "-9007199254740993"));
    EXPECT_EQ(r.at("n"), base::Value(7.0));
    EXPECT_EQ(r.at("x"), base::Value(1.5));
  }
}

// A cell that reads as a number keeps its text, which it prints as; one
// with an exponent, or with blanks that do not group in threes, is not
// plainly a number and stays text.
TEST_F(FileSourcesTest, NumbersKeepTheirCellText) {
  // "+44 20 7946 0321" has groups of 2, 2, 4 and 4 digits and "114 55" ends in a group of two, so
  // neither is taken for a grouped number. The cell " 1E3 " also loses its outer blanks, as the
  // expected "1E3" shows.
  auto stream = OpenStream(base::Context::Background(),
                           csv(write("t.csv", "phone,zip,n,ref\n\"+44 20 7946 0321\",114 55, 1E3 ,12345678901234567890\n")));
  ASSERT_TRUE(stream.has_value());
  auto records = drain(**stream);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 1u);
  const base::Record& r = (*records)[0];
  EXPECT_EQ(r.at("phone"), base::Value("+44 20 7946 0321"));
  EXPECT_EQ(r.at("zip"), base::Value("114 55"));
  EXPECT_EQ(r.at("n"), base::Value("1E3"));  // not plainly a number: text
  // The pointer is checked with ASSERT because the next line dereferences it. Twenty digits are
  // more than a double can hold, so this text is what preserves the reference.
  ASSERT_NE(r.at("ref").SourceText(), nullptr);
  EXPECT_EQ(*r.at("ref").SourceText(), "12345678901234567890");
}

// A source's numberFormat decides the texts that could be two numbers, in
// the whole reader and the stream alike, CSV cells and JSON strings; JSON
// numbers are no texts and stay as they are. Without one those texts stay
// text. A setting that names no format is refused.
TEST_F(FileSourcesTest, NumberFormatDecidesAmbiguousTexts) {
  const std::string csvPath = write("n.csv", "a,b,c,d\n10.125,\"1,234\",\"12,50\",12 50\n");
  const std::string jsonPath = write("n.json", R"([{"a": "10.125", "b": 10.125, "items": [{"amount": "1.234,5"}]}])");
  // The expected values of columns a and b under one format. With "plain" the comma in "1,234"
  // groups, giving 1234; with "de-DE" it is the decimal separator, giving 1.234, while the point
  // in "10.125" groups and gives 10125. The third argument of a value is that number in plain
  // notation.
  struct Case {
    const char* format;
    base::Value a, b;
  };
  const Case cases[] = {
      {"", base::Value("10.125"), base::Value("1,234")},
      {"plain", base::Value(10.125, "10.125"), base::Value(1234.0, "1,234", "1234")},
      {"de-DE", base::Value(10125.0, "10.125", "10125"), base::Value(1.234, "1,234", "1.234")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    SourceConfig config = csv(csvPath);
    config.numberFormat = c.format;
    // The same unchanged file is opened under three formats with no clearing in between, so
    // numberFormat has to be part of what tells cached sources apart; otherwise the later rounds
    // would get the first round's values.
    auto src = open(config);
    ASSERT_TRUE(src.has_value()) << src.error().Message();
    base::Record r = (*src)->Row(0);
    EXPECT_EQ(r.at("a"), c.a);
    EXPECT_EQ(r.at("b"), c.b);
    // "12 50" is text under every format, because its blank does not separate a group of three.
    EXPECT_EQ(r.at("d"), base::Value("12 50"));
    auto stream = OpenStream(base::Context::Background(), config);
    ASSERT_TRUE(stream.has_value());
    auto records = drain(**stream);
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ((*records)[0], r);
  }
  SourceConfig json;
  json.type = "json";
  json.path = jsonPath;
  json.numberFormat = "de-DE";
  auto src = open(json);
  ASSERT_TRUE(src.has_value()) << src.error().Message();
  base::Record r = (*src)->Row(0);
  EXPECT_EQ(r.at("a"), base::Value(10125.0, "10.125", "10125"));
  EXPECT_EQ(r.at("b"), base::Value(10.125));
  // The format also reaches strings inside nested lists: "1.234,5" reads as 1234.5 in German
  // notation.
  EXPECT_EQ(r.at("items").AsList()[0].Find("amount")->AsFloat(), 1234.5);

  SourceConfig bad = csv(csvPath);
  bad.numberFormat = "german";
  auto refused = open(bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(base::Is(refused.error(), ErrInvalidSourceConfig));
  EXPECT_NE(refused.error().Message().find("numberFormat"), std::string::npos);
  // Parsing refuses an unknown format by itself, so a wrong setting shows up before any source is
  // opened.
  EXPECT_FALSE(ParseSourceConfig(R"({"type": "csv", "numberFormat": "xx"})").has_value());
  EXPECT_EQ(ParseSourceConfig(R"({"type": "csv", "numberFormat": "hu-HU"})")->numberFormat, "hu-HU");
}

// A JSON fraction with more digits than a double holds keeps them.
TEST_F(FileSourcesTest, JsonFractionsKeepTheirDigits) {
  SourceConfig c;
  c.type = "json";
  // The first number has 17 significant digits and the third 19, more than the 15 that every
  // double is sure to keep, so their text is retained. 0.1 is short enough to need none.
  c.path = write("f.json", R"([{"a": 12345678901234.565, "b": 0.1, "c": -98765432109876.54321}])");
  auto src = open(c);
  ASSERT_TRUE(src.has_value()) << src.error().Message();
  base::Record r = (*src)->Row(0);
  ASSERT_NE(r.at("a").SourceText(), nullptr);
  EXPECT_EQ(*r.at("a").SourceText(), "12345678901234.565");
  EXPECT_EQ(r.at("b"), base::Value(0.1));
  EXPECT_EQ(*r.at("c").SourceText(), "-98765432109876.54321");
  auto stream = OpenStream(base::Context::Background(), c);
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ((*drain(**stream))[0], r);
}

// A quoted field never closed takes in the rest of the file: the stream
// names the line it opened on and counts the lines it took in.
TEST_F(FileSourcesTest, CsvStreamWarnsOfAnUnclosedQuote) {
  auto stream = OpenStream(base::Context::Background(),
                           csv(write("q.csv", "a,b\n1,ok\n2,\"open\n3,x\n\n4,y\n")));
  ASSERT_TRUE(stream.has_value());
  auto records = drain(**stream);
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(records->size(), 2u);
  EXPECT_EQ((*stream)->Warnings(),
            std::vector<std::string>{"line 3: a quoted field is never closed, so it runs to the end of the file "
                                     "and takes in the 2 lines after it (records lost)"});
}

// Encoded files are decoded as a stream whatever their length: every record
// of files larger than every buffer, with the euro signs, dashes and accents
// that take more bytes in UTF-8 than in the file falling on every offset.
TEST_F(FileSourcesTest, EncodedCsvLargerThanEveryBufferReadsWhole) {
  // "Müller – " in Windows-1252 and in UTF-8.
  const std::string cp1252Name = "M\xFCller \x96 ", utf8Name = "M\xC3\xBCller \xE2\x80\x93 ";
  // Row numbers grow from one to five digits, so rows differ in length and the special characters
  // shift against the buffer boundaries from row to row.
  const auto table = [](const std::string& name, const std::string& euro, int rows) {
    std::string t = "n,name,amount\n";
    for (int i = 1; i <= rows; ++i) t += std::to_string(i) + "," + name + std::to_string(i % 7) + ",ab " + euro + "\n";
    return t;
  };
  constexpr int kRows = 12000;  // over 200 KB
  const std::string utf8 = table(utf8Name, "\xE2\x82\xAC", kRows);
  // Writes the little-endian byte order mark and then each character as low byte, high byte: the
  // euro sign U+20AC becomes AC 20. It makes no surrogate pairs, so it is right only for
  // characters up to U+FFFF, which covers this table.
  const auto utf16le = [](const std::string& u8) {
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < u8.size();) {
      const auto r = base::DecodeRune(u8, i);
      i += r.size;
      out += static_cast<char>(r.rune & 0xFF);
      out += static_cast<char>(r.rune >> 8);
    }
    return out;
  };
  const struct {
    const char* name;
    std::string bytes;
    const char* encoding;
  } cases[] = {
      {"windows-1252", table(cp1252Name, "\x80", kRows), "windows-1252"},
      {"utf-16 by its byte order mark", utf16le(utf8), ""},
      {"utf-16 declared", utf16le(utf8), "utf-16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the test's own premise: if the table were made smaller, the input could fit into a
    // buffer and the test would pass without crossing one.
    ASSERT_GT(c.bytes.size(), 200u * 1024);
    SourceConfig cfg = csv(write("big.csv", c.bytes));
    cfg.encoding = c.encoding;
    auto stream = OpenStream(base::Context::Background(), cfg);
    ASSERT_TRUE(stream.has_value()) << stream.error().Message();
    auto records = drain(**stream);
    ASSERT_TRUE(records.has_value()) << records.error().Message();
    ASSERT_EQ(records->size(), static_cast<std::size_t>(kRows));
    // The first, a middle and the last record are sampled. Rows are numbered from 1, so record i
    // carries (i + 1) % 7: record 1234 ends in 1235 % 7 = 3.
    for (int i : {0, 1234, kRows - 1}) {
      const base::Record& r = (*records)[static_cast<std::size_t>(i)];
      EXPECT_EQ(r.at("name"), base::Value(utf8Name + std::to_string((i + 1) % 7)));
      EXPECT_EQ(r.at("amount"), base::Value("ab \xE2\x82\xAC"));
    }
    EXPECT_TRUE((*stream)->Warnings().empty());
  }
}

// The decoder hands out whole characters through any read size, from a
// source that gives one byte at a time (a UTF-16 unit split over reads).
TEST(TextDecoder, ReadsOfAnySizeOverSplitInput) {
  // The UTF-16 input holds zero bytes, so its length of 12 (six units of two bytes) is given
  // explicitly; without it the string would end after the "a". Both inputs encode the same six
  // characters and must give the same UTF-8.
  const struct {
    const char* encoding;
    std::string raw;
  } cases[] = {
      {"windows-1252", "a\x80\x96\xFC\n\x80"},
      {"utf-16le", std::string("a\0\xAC\x20\x13\x20\xFC\0\n\0\xAC\x20", 12)},
  };
  const std::string want = "a\xE2\x82\xAC\xE2\x80\x93\xC3\xBC\n\xE2\x82\xAC";
  for (const auto& c : cases) {
    // Sizes 1 and 2 are smaller than the three UTF-8 bytes of a euro sign, so the decoder has to
    // keep the remainder of a character for the next read.
    for (std::size_t n : {1, 2, 3, 64}) {
      SCOPED_TRACE(base::Sprintf("%s, reads of %d", c.encoding, static_cast<int64_t>(n)));
      std::size_t at = 0;
      // The source ignores the size asked for and gives one byte, then 0 at the end. It refers to
      // the position by reference, so that variable is declared before the decoder and outlives
      // it.
      auto dec = internal::textDecoder::Make(c.encoding, [&](char* buf, std::size_t) -> base::Result<std::size_t> {
        if (at >= c.raw.size()) return std::size_t{0};
        buf[0] = c.raw[at++];
        return std::size_t{1};
      });
      ASSERT_TRUE(dec.has_value());
      std::string got;
      std::vector<char> buf(n);
      for (;;) {
        auto r = (*dec)->Read(buf.data(), n);
        ASSERT_TRUE(r.has_value()) << r.error().Message();
        // Zero means the end of the text. A decoder that answered 0 while holding just half of a
        // UTF-16 unit would stop this loop early and lose the rest.
        if (*r == 0) break;
        got.append(buf.data(), *r);
      }
      EXPECT_EQ(got, want);
    }
  }
}

// ISO-8859-1 declared on a file holding 0x80-0x9F (a Windows-1252 file's
// euro signs and dashes): read, with a warning naming the likely encoding.
TEST_F(FileSourcesTest, Latin1WithC1BytesWarnsOfWindows1252) {
  for (const char* name : {"iso-8859-1", "ISO_8859-1", "latin1"}) {
    SCOPED_TRACE(name);
    SourceConfig cfg = csv(write("l1.csv", "a,b\n1,caf\xE9\n2,12 \x80 \x96 x\n3,\x93q\x94\n"));
    cfg.encoding = name;
    auto stream = OpenStream(base::Context::Background(), cfg);
    ASSERT_TRUE(stream.has_value()) << stream.error().Message();
    // The stream has to be drained before its warnings are read: the count of such bytes is
    // complete only at the end of the file.
    auto records = drain(**stream);
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(records->size(), 3u);
    const std::vector<std::string> w = (*stream)->Warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], base::Sprintf("line 3, byte 16: the file is read as %s but holds 4 bytes in 0x80-0x9F (the first "
                                  "0x80), which are invisible control characters there; the file is probably "
                                  "windows-1252 (name it in the source: \"encoding\": \"windows-1252\")",
                                  name));
  }
  // Without such bytes, and as windows-1252, no warning.
  for (const auto& [enc, data] : {std::pair<const char*, const char*>{"iso-8859-1", "a\ncaf\xE9\n"},
                                  {"windows-1252", "a\n12 \x80\n"}}) {
    SourceConfig cfg = csv(write("ok.csv", data));
    cfg.encoding = enc;
    auto stream = OpenStream(base::Context::Background(), cfg);
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(drain(**stream).has_value());
    EXPECT_TRUE((*stream)->Warnings().empty()) << enc;
  }
}

// A UTF-8 byte-order mark before the JSON text is skipped, read whole and
// streamed, whatever the root.
TEST_F(FileSourcesTest, JsonAfterAByteOrderMark) {
  const struct {
    const char* data;
    std::size_t rows;
  } cases[] = {
      {"\xEF\xBB\xBF[{\"a\":1},{\"a\":2}]", 2},
      {"\xEF\xBB\xBF  \n[]", 0},
      {"\xEF\xBB\xBF{\"records\":[{\"a\":1}]}", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    SourceConfig cfg;
    cfg.type = "json";
    cfg.path = write("bom.json", c.data);
    // The rounds share one file name, so a source cached in an earlier round must not answer for
    // this one.
    ClearCache();
    auto src = open(cfg);
    ASSERT_TRUE(src.has_value()) << src.error().Message();
    EXPECT_EQ((*src)->RowCount(), c.rows);
    auto stream = OpenStream(base::Context::Background(), cfg);
    ASSERT_TRUE(stream.has_value()) << stream.error().Message();
    auto records = drain(**stream);
    ASSERT_TRUE(records.has_value()) << records.error().Message();
    EXPECT_EQ(*records, (*src)->Rows());
  }
}

TEST_F(FileSourcesTest, JsonStreamErrorsAreTheReadersErrors) {
  // In order: a missing comma, a trailing comma, text after the root, a broken literal, an array
  // left open, and the same after a byte order mark. Some of these follow a valid first element,
  // which a stream may already have handed out before it fails.
  const char* bad[] = {R"([{"a":1} {"b":2}])", R"([{"a":1},])", R"([{"a":1}] x)", R"([{"a":tru}])", R"([{"a":1})",
                       "\xEF\xBB\xBF[1"};
  int i = 0;
  for (const char* data : bad) {
    SCOPED_TRACE(data);
    SourceConfig cfg;
    cfg.type = "json";
    cfg.path = write("bad" + std::to_string(i++) + ".json", data);
    auto whole = open(cfg);
    ASSERT_FALSE(whole.has_value());
    // The starting error is a placeholder that both branches replace. A stream may report bad JSON
    // either on opening or from a later Next, and either one counts as its error.
    base::Result<std::vector<base::Record>> streamed = base::Error("not opened");
    if (auto stream = OpenStream(base::Context::Background(), cfg)) {
      streamed = drain(**stream);
    } else {
      streamed = base::Unexpected(stream.error());
    }
    ASSERT_FALSE(streamed.has_value());
    EXPECT_EQ(streamed.error().Message(), whole.error().Message());
  }
}

TEST_F(FileSourcesTest, UnsupportedType) {
  SourceConfig c = csv(write("u.csv", "a\n"));
  // Types are compared exactly, so upper case is an unknown type even though the file itself is
  // readable.
  c.type = "CSV";
  EXPECT_EQ(open(c).error().Message(),
            "invalid data source configuration: unsupported data source type \"CSV\"");
}

TEST_F(FileSourcesTest, CacheHitsTouchAndKeys) {
  std::string p = write("c.csv", "a\n1\n");
  auto first = open(csv(p));
  auto second = open(csv(p));
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->get(), second->get());  // the very same source

  SourceConfig withHeader = csv(p);
  withHeader.hasHeader = true;
  auto third = open(withHeader);
  // An absent hasHeader already means yes, so both configurations read the same data; still, the
  // key separates "absent" from "true". The first source is still held, so a new one cannot lie at
  // its address.
  EXPECT_NE(third->get(), first->get());  // another key

  // A new modification time makes the next open read again.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 5}};
  // The access time is left alone and the modification time set to a fixed past moment. Content
  // and size do not change, so the modification time is the sole reason for the new read.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  auto fourth = open(csv(p));
  EXPECT_NE(fourth->get(), first->get());
}

TEST_F(FileSourcesTest, CacheEvictsLeastRecentlyUsed) {
  std::vector<std::string> paths;
  // The first sources are held here, so a source read again after its
  // eviction cannot be allocated where the evicted one lay.
  std::vector<DataSourcePtr> held;
  // Plain addresses for comparison; they stay valid because the list above owns the sources.
  std::vector<const DataSource*> firstOpen;
  for (int i = 0; i < 9; ++i) paths.push_back(write("f" + std::to_string(i) + ".csv", "a\n1\n"));
  for (int i = 0; i < 8; ++i) {
    held.push_back(*open(csv(paths[i])));
    firstOpen.push_back(held.back().get());
    // The pause gives each use its own moment, so which source is the oldest does not depend on
    // two opens falling together.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Source 0 was opened first and would be the next to go. This hit makes it the newest, leaving
  // source 1 the oldest when the ninth file needs a place.
  EXPECT_EQ(open(csv(paths[0]))->get(), firstOpen[0]);  // a hit refreshes its use
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(open(csv(paths[8])).has_value());
  EXPECT_EQ(open(csv(paths[0]))->get(), firstOpen[0]);  // still cached
  EXPECT_NE(open(csv(paths[1]))->get(), firstOpen[1]);  // evicted, read again
}

TEST_F(FileSourcesTest, CancelledContext) {
  auto cc = base::WithCancel(base::Context::Background());
  // Cancelled before the open, on a file that would read without error, so the context is the one
  // possible cause of the failure.
  cc.cancel();
  auto r = OpenContext(cc.ctx, csv(write("x.csv", "a\n")));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error(), base::ErrCanceled));
}

TEST_F(FileSourcesTest, DeadlineAnswersWithoutWaitingForTheReader) {
  // A reader far slower than the deadline: the answer comes from the
  // deadline, and the reader finishes alone.
  std::string data = "a,b\n";
  // Two million rows of 6 bytes make about 12 MB, which takes far longer to parse than one
  // millisecond.
  for (int i = 0; i < 2000000; ++i) data += "12,xy\n";
  std::string p = write("slow.csv", data);
  // The deadline starts only after the file is written; created earlier, it would be used up by
  // the writing.
  auto cc = base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(1));
  auto r = OpenContext(cc.ctx, csv(p));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error(), base::ErrDeadlineExceeded));
}

TEST_F(FileSourcesTest, SpecialFilesAreRefusedUnread) {
  // A named pipe nobody writes to would hold the reader for ever.
  std::string p = dir_ + "/pipe.csv";
  ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
  // The two kinds fail differently if opened and read: the pipe blocks, and /dev/zero never comes
  // to an end. Both must be recognised by file type beforehand.
  for (const std::string& path : {p, std::string("/dev/zero")}) {
    auto r = open(csv(path));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "read csv: \"" + path + "\" is not a regular file");
    EXPECT_TRUE(base::Is(r.error(), base::ErrNotRegularFile));
  }
}

TEST_F(FileSourcesTest, CancelledWhileReadingCachesNothing) {
  std::string data = "a,b\n";
  for (int i = 0; i < 2000000; ++i) data += "12,xy\n";
  std::string p = write("large.csv", data);
  auto cc = base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(5));
  auto r = OpenContext(cc.ctx, csv(p));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error(), base::ErrDeadlineExceeded));
  // Let the abandoned read finish; it must not have filled the cache.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The source's address cannot show whether it came from the cache here, as the abandoned read
  // never returned one. The log is captured instead, and its cache_hit field tells.
  std::ostringstream log;
  setenv("FOLIVANT_DEBUG", "1", 1);
  applog::Configure(log);
  auto again = open(csv(p));
  // The variable and the log writer are put back before the assertions, since a failed ASSERT
  // leaves the function at once and the logger would keep using a local stream that no longer
  // exists.
  unsetenv("FOLIVANT_DEBUG");
  applog::Configure(applog::DiscardWriter());
  ASSERT_TRUE(again.has_value());
  // The full count shows that the later open did not receive a partly read source.
  EXPECT_EQ((*again)->RowCount(), 2000000u);
  EXPECT_NE(log.str().find("\"cache_hit\":false"), std::string::npos) << log.str();
}

TEST_F(FileSourcesTest, SummarizeSamples) {
  std::string p = write("s.csv", "a\n1\n2\n3\n");
  // A sample larger than the source gives what there is (20 gives 3), and a negative one gives
  // none. The record count is that of the whole source in every case.
  for (auto [n, want] : {std::pair<int64_t, std::size_t>{20, 3}, {-1, 0}, {2, 2}}) {
    SCOPED_TRACE(n);
    auto info = SummarizeContext(base::Context::Background(), n, csv(p));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->rowCount, 3u);
    EXPECT_EQ(info->sample.size(), want);
  }
  auto info = SummarizeContext(base::Context::Background(), 1, csv(p));
  // The cell "1" is written as a JSON number, not as a string, and the empty warnings leave no
  // key.
  EXPECT_EQ(InfoJSON(*info), R"({"columns":["a"],"rowCount":3,"sample":[{"a":1}]})");
}

TEST(SourceConfig, JsonNeverCarriesSecrets) {
  auto c = ParseSourceConfig(
      R"({"type":"database","driver":"postgres","host":"h","port":5432,"user":"u","password":"p","dsn":"postgres://u:p@h/db","query":"select 1","hasHeader":false})");
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(c->password, "p");
  EXPECT_EQ(c->dsn, "postgres://u:p@h/db");
  // The secrets were read, as the two checks before show, but are absent here. hasHeader is
  // written although false, because it is set; a value counts as empty only when absent.
  EXPECT_EQ(SourceConfigJSON(*c),
            R"({"type":"database","hasHeader":false,"driver":"postgres","host":"h","port":5432,"user":"u","query":"select 1"})");
  // The type is written even when empty, while a port of 0 counts as empty and is left out.
  EXPECT_EQ(SourceConfigJSON(SourceConfig{}), R"({"type":""})");
}

// A port is a whole number from 0 to 65535, however far outside the JSON
// number lies.
TEST(SourceConfig, PortRange) {
  // "5432.0" is accepted because its value is whole, whereas a quoted port is refused for being a
  // string. 65536 would become 0 if cut to 16 bits, and 9223372036854775808 is 2^63, one past the
  // largest int64_t. Converting a double of that size to an integer is undefined in C++, so the
  // range has to be checked on the number as read.
  struct Case {
    const char* port;
    int64_t want;  // -1: refused
  } cases[] = {
      {"0", 0},          {"65535", 65535},        {"5432.0", 5432},        {"65536", -1},
      {"-1", -1},        {"5432.5", -1},          {"2147483648", -1},      {"1e12", -1},
      {"-1e12", -1},     {"1e300", -1},           {"-1e300", -1},          {"9223372036854775808", -1},
      {"\"5432\"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // The port is pasted in as raw JSON, so each case decides its own notation, quotes included.
    auto got = ParseSourceConfig(std::string(R"({"type":"database","port":)") + c.port + "}");
    if (c.want < 0) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(base::Is(got.error(), ErrInvalidSourceConfig));
      EXPECT_EQ(got.error().Message(), "invalid data source configuration: port must be an integer from 0 to 65535");
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(got->port, c.want);
    }
  }
}

}  // namespace
}  // namespace folivant::datasource
