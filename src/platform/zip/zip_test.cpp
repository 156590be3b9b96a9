/*
 * Checks the ZIP writer and the reader against each other, with Python's zipfile as an outside
 * judge of the format. Several tests let build collect the writer's output in a string, then open
 * that string, or a file holding it, and compare what comes back entry by entry. The string has to
 * stay alive and unmoved while an archive opened from memory reads it. The misuse and sink-failure
 * tests drive a Writer directly, because they depend on the state left behind by a refused or
 * failed call.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"

namespace folivant::platform::zip {
namespace {

// Writes the entries in order, all with the same time, and returns the archive's bytes. Failures
// are recorded without stopping, so a string comes back even then and the calling test goes on.
std::string build(const std::vector<std::tuple<std::string, Method, std::string>>& entries,
                  EntryTime time = {}) {
  std::string out;
  Writer w([&](std::string_view b) {
    out.append(b);
    return base::Ok();
  });
  for (const auto& [name, method, data] : entries) {
    auto st = w.Add(name, method, data, time);
    EXPECT_TRUE(st) << st.error().Message();
  }
  auto st = w.Finish();
  EXPECT_TRUE(st) << st.error().Message();
  // The writer takes the offsets in its directory from its own byte count, so the count must match
  // what the sink received.
  EXPECT_EQ(w.BytesWritten(), out.size());
  return out;
}

// Collects a whole entry through a 1000-byte buffer, so the 100000-byte entry takes at least 100
// reads and the pieces must join up. A count of 0 ends the loop; an error is recorded and the part
// read so far is returned.
std::string readAll(Archive& a, std::size_t i) {
  auto e = a.Open(i);
  EXPECT_TRUE(e) << e.error().Message();
  std::string out;
  char buf[1000];
  while (true) {
    auto n = e->Read(buf, sizeof buf);
    if (!n) {
      ADD_FAILURE() << n.error().Message();
      break;
    }
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

TEST(Zip, RoundTripInMemory) {
  std::string big(100000, 'x');
  // Every seventh byte becomes a letter that depends on its position: index 0 gives 'a', 7 gives
  // 'h', 14 gives 'o'. The rest stays 'x', so the data still deflates to less than its own size,
  // as checked below.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  std::string zip = build({{"mimetype", Method::kStore, "application/x-test"},
                           {"dir/big.txt", Method::kDeflate, big},
                           {"empty", Method::kDeflate, ""},
                           {"grüße.txt", Method::kStore, "utf8"}});
  auto a = Archive::OpenMemory(zip);
  ASSERT_TRUE(a) << a.error().Message();
  ASSERT_EQ(a->Count(), 4u);
  auto s0 = a->Stat(0);
  ASSERT_TRUE(s0);
  EXPECT_EQ(s0->name, "mimetype");
  EXPECT_EQ(s0->method, 0);
  EXPECT_EQ(s0->size, 18u);
  auto s1 = a->Stat(1);
  ASSERT_TRUE(s1);
  EXPECT_EQ(s1->method, 8);
  EXPECT_LT(s1->compressed, big.size());
  EXPECT_EQ(readAll(*a, 0), "application/x-test");
  EXPECT_EQ(readAll(*a, 1), big);
  EXPECT_EQ(readAll(*a, 2), "");
  EXPECT_EQ(a->Stat(3)->name, "grüße.txt");
  EXPECT_EQ(readAll(*a, 3), "utf8");
  // The first local header: no time, no date, no extra field.
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
  // Time and date fill bytes 10 to 13 of a local header, and the extra field's length bytes 28 and
  // 29.
  EXPECT_EQ(zip.substr(10, 4), std::string(4, '\0'));
  EXPECT_EQ(zip.substr(28, 2), std::string(2, '\0'));
}

TEST(Zip, SectionOfAFileAfterAHeader) {
  std::string zip = build({{"a.txt", Method::kDeflate, "hello hello hello"}});
  auto dir = base::MakeTempDir(std::filesystem::temp_directory_path(), "zip-test-*");
  ASSERT_TRUE(dir);
  auto path = *dir / "f.bin";
  {
    std::ofstream f(path, std::ios::binary);
    f << "HEADER!!!" << zip;
  }
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The text in front of the archive is nine bytes long, hence offset 9.
  auto a = Archive::OpenFile(fd, 9, zip.size());
  ::close(fd);  // the archive holds its own descriptor
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(readAll(*a, 0), "hello hello hello");
  std::filesystem::remove_all(*dir);
}

TEST(Zip, DamagedDataFailsOnRead) {
  std::string zip = build({{"a.txt", Method::kStore, "0123456789"}});
  // The fixed part of a local header is 30 bytes and the name "a.txt" 5, so index 38 is the fourth
  // data byte: '3' turns into '2'. The length stays right, which leaves the checksum as the thing
  // that must catch it.
  zip[30 + 5 + 3] ^= 0x01;  // one byte of the stored data
  auto a = Archive::OpenMemory(zip);
  ASSERT_TRUE(a) << a.error().Message();
  auto e = a->Open(0);
  ASSERT_TRUE(e);
  char buf[64];
  bool failed = false;
  // The error may come with the data or on the read that would report the end, so the loop goes on
  // after a successful read, up to four times.
  for (int i = 0; i < 4 && !failed; ++i) {
    auto n = e->Read(buf, sizeof buf);
    if (!n) {
      failed = true;
      EXPECT_NE(n.error().Message().find("CRC"), std::string::npos) << n.error().Message();
    } else if (*n == 0) {
      break;
    }
  }
  EXPECT_TRUE(failed);
}

TEST(Zip, NotAnArchive) {
  auto a = Archive::OpenMemory("FOLV\x03\r\n\x1a\n");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Message(), "not a zip archive");
}

TEST(Zip, WriterMisuse) {
  std::string out;
  Writer w([&](std::string_view b) {
    out.append(b);
    return base::Ok();
  });
  struct Row {
    const char* what;
    std::function<base::Status()> call;
    const char* want;
  };
  // The rows share one writer and run in order, each relying on the state the earlier ones left.
  // The refused starts leave no entry pending, "start" leaves one, and "write" clears it so that
  // "finish" can succeed. An empty want means the call must succeed.
  std::vector<Row> rows = {
      {"empty name", [&] { return w.StartEntry("", Method::kStore); }, "zip: entry name is empty"},
      {"bad method", [&] { return w.StartEntry("a", static_cast<Method>(12)); },
       "zip: unknown method 12"},
      {"write without start", [&] { return w.WriteEntry("x"); }, "zip: no entry started"},
      {"start", [&] { return w.StartEntry("a", Method::kStore); }, ""},
      {"start again", [&] { return w.StartEntry("b", Method::kStore); },
       "zip: entry \"a\" has no data yet"},
      {"finish with a pending entry", [&] { return w.Finish(); },
       "zip: entry \"a\" has no data yet"},
      {"write", [&] { return w.WriteEntry("x"); }, ""},
      {"finish", [&] { return w.Finish(); }, ""},
      {"finish twice", [&] { return w.Finish(); }, "zip: writer is finished"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto st = r.call();
    if (*r.want == '\0') {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), r.want);
    }
  }
}

TEST(Zip, SinkErrorStopsTheWriter) {
  int calls = 0;
  Writer w([&](std::string_view) -> base::Status {
    // The first sink call carries the local header and the second the entry's data, so the failure
    // falls between a written header and its missing body.
    if (++calls == 2) return base::Unexpected(base::Error("disk full"));
    return base::Ok();
  });
  auto st = w.Add("a", Method::kStore, "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "disk full");
  // The entry never became complete, so no directory may be written for it.
  EXPECT_FALSE(w.Finish());
}

TEST(Zip, DosTime) {
  EntryTime t = DosTime(2024, 5, 17, 13, 45, 31);
  // The date packs 44 years, month 5 and day 17 into 22528 + 160 + 17 = 22705. The time keeps
  // seconds in steps of two, so 31 is stored as 15.
  EXPECT_EQ(t.dos_date, ((2024 - 1980) << 9) | (5 << 5) | 17);
  EXPECT_EQ(t.dos_time, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(DosTime(1979, 1, 1, 0, 0, 0).dos_date, 0);
}

// Python's zipfile as an independent reader of what the writer makes.
TEST(Zip, PythonReadsIt) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  auto dir = base::MakeTempDir(std::filesystem::temp_directory_path(), "zip-test-*");
  ASSERT_TRUE(dir);
  auto path = *dir / "a.zip";
  // The time has an even number of seconds, so it survives the two-second steps and Python reports
  // exactly 6.
  std::string zip = build({{"m", Method::kStore, "abc"}, {"d.txt", Method::kDeflate, std::string(5000, 'q')}},
                          DosTime(2020, 2, 3, 4, 5, 6));
  ASSERT_TRUE(base::WriteFileAtomic(path, zip));
  std::string cmd = "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                    "assert z.testzip() is None; print(';'.join('%s,%d,%d,%r,%r' % (i.filename, "
                    "i.compress_type, i.file_size, i.date_time, i.extra) for i in z.infolist()))\" " +
                    path.string();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512] = {};
  std::size_t n = fread(buf, 1, sizeof buf - 1, p);
  // A failed assert in the script gives a non-zero exit status, so this also covers the checksum
  // test made by testzip.
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(std::string(buf, n),
            "m,0,3,(2020, 2, 3, 4, 5, 6),b'';d.txt,8,5000,(2020, 2, 3, 4, 5, 6),b''\n");
  std::filesystem::remove_all(*dir);
}

}  // namespace
}  // namespace folivant::platform::zip
