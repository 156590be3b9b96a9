// Helpers shared by the package tests: a scratch folder, templates, archives
// made by hand, and reading a package's entries back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/files.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"
#include "template/folv.h"
#include "template/template.h"
#include "template/testing/font_builder_double.h"

namespace folivant::tmpl::testutil {

// A private folder removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    auto d = base::MakeTempDir(std::filesystem::temp_directory_path(), "folv-test-*");
    EXPECT_TRUE(d) << d.error().Message();
    path_ = *d;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A valid one-page template with one text element "e1".
inline Template OnePage(std::string_view locale = "en") {
  Template t = NewTemplateFor("t1", "Offer", "invoice", locale);
  models::Page& p = t.AddPage();
  p.AddElement(models::NewElement("text", "e1"));
  return t;
}

inline const FontPackBuilderFactory& Fonts() {
  static const FontPackBuilderFactory f = testing::DoubleFontPackBuilder();
  return f;
}

// WriteFolv into memory; the test fails on an error.
inline std::string WriteToString(const Template& t) {
  std::ostringstream out;
  auto st = WriteFolv(out, t, Fonts());
  EXPECT_TRUE(st) << st.error().Message();
  return out.str();
}

inline base::Result<Template> ReadFromString(const std::string& bytes) {
  std::istringstream in(bytes);
  return ReadFolv(in);
}

// A bare ZIP archive of (name, method, data) entries.
inline std::string Zip(const std::vector<std::tuple<std::string, platform::zip::Method, std::string>>& entries) {
  std::string out;
  platform::zip::Writer w([&](std::string_view b) {
    out.append(b);
    return base::Ok();
  });
  for (const auto& [name, method, data] : entries) EXPECT_TRUE(w.Add(name, method, data));
  EXPECT_TRUE(w.Finish());
  return out;
}

struct ListedEntry {
  std::string name;
  uint16_t method;
  std::string data;
};
// Every entry of a package (with or without the 9-byte header), in order.
inline std::vector<ListedEntry> ListEntries(const std::string& package) {
  std::string_view body = package;
  if (body.substr(0, 4) == "FOLV") body.remove_prefix(9);
  std::vector<ListedEntry> out;
  auto a = platform::zip::Archive::OpenMemory(body);
  EXPECT_TRUE(a) << a.error().Message();
  if (!a) return out;
  for (std::size_t i = 0; i < a->Count(); ++i) {
    auto info = a->Stat(i);
    auto e = a->Open(i);
    std::string data;
    char buf[65536];
    while (true) {
      auto n = e->Read(buf, sizeof buf);
      if (!n || *n == 0) break;
      data.append(buf, *n);
    }
    out.push_back({info->name, info->method, std::move(data)});
  }
  return out;
}

// Rewrites the declared uncompressed size of the named entry in the central
// directory of a bare archive (the local header keeps the true size), so
// limits can be tested without writing the bytes.
inline void SetDeclaredSize(std::string& zip, std::string_view name, uint32_t size) {
  for (std::size_t i = 0; i + 46 <= zip.size(); ++i) {
    if (zip.compare(i, 4, "PK\x01\x02") != 0) continue;
    uint16_t nlen = static_cast<uint8_t>(zip[i + 28]) | (static_cast<uint8_t>(zip[i + 29]) << 8);
    if (zip.compare(i + 46, nlen, name) != 0 || nlen != name.size()) continue;
    for (int k = 0; k < 4; ++k) zip[i + 24 + k] = static_cast<char>((size >> (8 * k)) & 0xff);
    return;
  }
  ADD_FAILURE() << "no central entry " << name;
}

inline std::string Header() { return std::string("FOLV\x03\r\n\x1a\n", 9); }

}  // namespace folivant::tmpl::testutil
