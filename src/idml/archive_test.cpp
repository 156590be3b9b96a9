/*
 * Builds small ZIP packages in memory, opens them as idmlArchive and checks which are refused,
 * with the exact message. The path is the same throughout: makeZip writes the bytes,
 * setDeclaredSize or a changed byte may then falsify them, and openArchive or errorOf opens the
 * result. Entry count, declared sizes and duplicate names are judged on opening, while the bytes
 * an entry really yields are judged only by readFile. The archive is a view of the string it was
 * opened from, so each test keeps that string in a local variable for as long as it reads.
 */
#include "idml/archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "idml/import.h"
#include "platform/zip/zip_writer.h"

namespace folivant::idml {
namespace {

namespace zip = platform::zip;

// Deflate is the default. Tests ask for kStore where the data must appear unchanged in the ZIP
// bytes, or where there is no data to compress.
struct entrySpec {
  std::string name;
  std::string data;
  zip::Method method = zip::Method::kDeflate;
};

// The writer hands its output to the lambda piece by piece, and the string is a complete ZIP only
// after Finish. The checks are EXPECT because ASSERT returns without a value and cannot be used in
// a function that returns one.
std::string makeZip(const std::vector<entrySpec>& entries) {
  std::string out;
  zip::Writer w([&](std::string_view b) {
    out.append(b);
    return base::Ok();
  });
  for (const entrySpec& e : entries) EXPECT_TRUE(w.Add(e.name, e.method, e.data).has_value());
  EXPECT_TRUE(w.Finish().has_value());
  return out;
}

// Overwrites four bytes in place, lowest first, so `at + 3` must lie inside the string. 67108864
// is 0x04000000 and is written as 00 00 00 04.
void putLE32(std::string& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise turn
// negative and spoil the upper bits.
uint16_t getLE16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// Rewrites the uncompressed size the local header and the central directory
// declare for `name`, leaving the data as it is: an entry that lies.
void setDeclaredSize(std::string& z, std::string_view name, uint32_t size) {
  // Tries every offset rather than following the records. 46 bytes is the fixed part of a central
  // directory header, the longer of the two kinds. Comparing the stored name length as well keeps
  // a name from matching a longer one that begins with it. Every entry of that name is changed,
  // duplicates included.
  for (std::size_t i = 0; i + 46 <= z.size(); ++i) {
    if (z.compare(i, 4, "PK\x03\x04") == 0 && z.compare(i + 30, name.size(), name) == 0 &&
        getLE16(z, i + 26) == name.size()) {
      putLE32(z, i + 22, size);
    }
    if (z.compare(i, 4, "PK\x01\x02") == 0 && z.compare(i + 46, name.size(), name) == 0 &&
        getLE16(z, i + 28) == name.size()) {
      putLE32(z, i + 24, size);
    }
  }
}

// The archive reads `bytes` in place: keep them alive while it is used.
base::Result<idmlArchive> openArchive(const std::string& bytes) {
  FV_ASSIGN_OR_RETURN(zip::Archive z, zip::Archive::OpenMemory(bytes));
  return newArchive(std::move(z));
}

std::string errorOf(const std::string& bytes) {
  // The archive ends with this function, so a temporary from makeZip may be passed directly: it
  // lives until the caller's whole expression is done.
  auto a = openArchive(bytes);
  return a ? "<ok>" : a.error().Message();
}

TEST(IdmlArchive, EntryCountLimit) {
  std::vector<entrySpec> entries;
  for (int i = 0; i < 10000; ++i) entries.push_back({"e" + std::to_string(i), "", zip::Method::kStore});
  std::string atLimit = makeZip(entries);
  auto a = openArchive(atLimit);
  ASSERT_TRUE(a.has_value()) << a.error().Message();
  EXPECT_EQ(a->size(), 10000u);
  entries.push_back({"one more", "", zip::Method::kStore});
  EXPECT_EQ(errorOf(makeZip(entries)), "idml: archive contains too many entries (10001; maximum 10000)");
}

TEST(IdmlArchive, DeclaredSizesAndNames) {
  std::string big = makeZip({{"a.xml", "x"}, {"big.xml", "y"}});
  setDeclaredSize(big, "big.xml", 67108865);
  EXPECT_EQ(errorOf(big), "idml: archive entry \"big.xml\" is too large (67108865 bytes; maximum 67108864)");
  setDeclaredSize(big, "big.xml", 67108864);  // exactly the limit: opens (reading it fails later)
  EXPECT_EQ(errorOf(big), "<ok>");

  // Eight entries declaring 64 MiB each reach the total exactly; one more
  // declared byte is over it.
  std::vector<entrySpec> nine;
  for (int i = 0; i < 8; ++i) nine.push_back({"p" + std::to_string(i), "z"});
  nine.push_back({"p8", ""});
  std::string total = makeZip(nine);
  for (int i = 0; i < 8; ++i) setDeclaredSize(total, "p" + std::to_string(i), 67108864);
  EXPECT_EQ(errorOf(total), "<ok>");
  // "p8" was written empty and declared 0 until now, so the total goes from 8 * 67108864 =
  // 536870912 to 536870913.
  setDeclaredSize(total, "p8", 1);
  EXPECT_EQ(errorOf(total), "idml: archive expands beyond the 536870912 byte limit");

  EXPECT_EQ(errorOf(makeZip({{"Stories/s.xml", "1"}, {"x", ""}, {"Stories/s.xml", "2"}})),
            "idml: duplicate archive entry \"Stories/s.xml\"");
  // The size check of an entry comes before the duplicate check.
  std::string dupBig = makeZip({{"d", "1"}, {"d", "2"}});
  setDeclaredSize(dupBig, "d", 67108865);
  EXPECT_EQ(errorOf(dupBig), "idml: archive entry \"d\" is too large (67108865 bytes; maximum 67108864)");
}

TEST(IdmlArchive, NamesAreExact) {
  std::string bytes = makeZip({{"Stories/s.xml", "<x/>"}, {"designmap.xml", "d"}});
  auto a = openArchive(bytes);
  ASSERT_TRUE(a.has_value());
  auto got = a->readFile("Stories/s.xml");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, "<x/>");
  // Neither case, a leading "./" nor a doubled slash is normalised, and the empty name is simply
  // not found.
  for (const char* name : {"stories/s.xml", "./Stories/s.xml", "Stories//s.xml", "Designmap.xml", ""}) {
    SCOPED_TRACE(name);
    auto r = a->readFile(name);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), std::string("idml: file not found in archive: ") + name);
  }
}

TEST(IdmlArchive, ReadCapsAtTheLimitAndTheDeclaredSize) {
  std::string zeros(67108864, '\0');
  std::string exact = makeZip({{"Stories/s.xml", zeros}});
  auto a = openArchive(exact);
  ASSERT_TRUE(a.has_value());
  auto got = a->readFile("Stories/s.xml");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->size(), zeros.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 64 MiB.
  EXPECT_TRUE(*got == zeros);

  // Declared 64 MiB, inflating one byte more.
  std::string over = makeZip({{"Stories/s.xml", zeros + '\0'}});
  // Here the declared size and the limit are the same number, and the message expected is the one
  // about the limit.
  setDeclaredSize(over, "Stories/s.xml", 67108864);
  a = openArchive(over);
  ASSERT_TRUE(a.has_value());
  auto r = a->readFile("Stories/s.xml");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "idml: archive entry \"Stories/s.xml\" exceeds the 67108864 byte limit");

  // Declared tiny, inflating far more: refused after declared + 1 bytes.
  std::string liar = makeZip({{"Stories/s.xml", std::string(1 << 20, 'a')}});
  setDeclaredSize(liar, "Stories/s.xml", 10);
  a = openArchive(liar);
  ASSERT_TRUE(a.has_value());
  r = a->readFile("Stories/s.xml");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "idml: archive entry \"Stories/s.xml\" is larger than its declared size (10 bytes)");
}

TEST(IdmlArchive, DamagedEntryPassesTheReaderError) {
  std::string z = makeZip({{"a.xml", std::string(1000, 'q'), zip::Method::kStore}});
  // The entry is stored, so its run of q is found as it is in the ZIP bytes.
  std::size_t at = z.find(std::string(10, 'q'));
  ASSERT_NE(at, std::string::npos);
  z[at] = 'r';  // CRC mismatch
  auto a = openArchive(z);
  ASSERT_TRUE(a.has_value());
  auto r = a->readFile("a.xml");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().Message().starts_with("idml:")) << r.error().Message();
}

// Several threads read different entries at once, as the link prefetch does.
TEST(IdmlArchive, ConcurrentReads) {
  std::vector<entrySpec> entries;
  // Each entry has its own length and letter, so a read that returned another entry's data would
  // not be counted as good.
  for (int i = 0; i < 16; ++i) entries.push_back({"Links/" + std::to_string(i), std::string(200000 + i, 'a' + i)});
  std::string bytes = makeZip(entries);
  auto a = openArchive(bytes);
  ASSERT_TRUE(a.has_value());
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it. The rest is captured by reference,
    // which holds because the threads are joined before those locals go.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        // Threads start at entry 0, 1 or 2 and step by two, so several read the same entry at
        // once. They read 8, 8 or 7 entries a round, and the expected total is (3 * 8 + 3 * 8 + 2
        // * 7) * 4 = 248.
        for (int i = t % 3; i < 16; i += 2) {
          auto r = a->readFile("Links/" + std::to_string(i));
          if (r && *r == std::string(200000 + i, 'a' + i)) ++good;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  int expected = 0;
  for (int t = 0; t < 8; ++t) {
    for (int i = t % 3; i < 16; i += 2) expected += 4;
  }
  EXPECT_EQ(good.load(), expected);
}

}  // namespace
}  // namespace folivant::idml
