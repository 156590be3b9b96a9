// CSV: the streaming reader with its default buffer and with a tiny one (so
// records, quotes and CR LF pairs straddle refills), with a one-byte and a
// multi-byte separator, then the data source reader (byte-order mark,
// separator detection, headers, value inference) on the same bytes, as
// UTF-8 (checked) and in two declared encodings (converted).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "datasource/datasource.h"
#include "fuzz/fuzz_datasource.h"
#include "fuzz/fuzz_support.h"
#include "platform/csv/csv_reader.h"

using namespace folivant;

namespace {

void readAll(std::string_view text, std::size_t buffer, char32_t delim) {
  std::size_t pos = 0;
  platform::csv::Reader reader(
      [&](char* buf, std::size_t n) -> base::Result<std::size_t> {
        n = std::min(n, text.size() - pos);
        std::copy_n(text.data() + pos, n, buf);
        pos += n;
        return n;
      },
      buffer);
  reader.SetDelimiter(delim);
  (void)reader.Peek(3);
  std::vector<std::string> fields;
  for (;;) {
    auto more = reader.Read(fields);
    if (!more || !*more) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  readAll(text, platform::csv::kDefaultBufferSize, U',');
  readAll(text, 7, U';');
  readAll(text, 5, U'\u00a7');  // two bytes in UTF-8

  static fuzz::MemFile file;
  datasource::SourceConfig config;
  config.type = std::string(datasource::kTypeCSV);
  config.path = file.Write(text);
  auto summary = fuzz::OpenSource(config);
  fuzz::StreamMatches(config, summary);
  if (!summary) {
    fuzz::NoPanic(summary.error());
  } else {
    fuzz::Summarize(**summary, 3);
  }
  config.hasHeader = false;
  config.delimiter = "\t";
  auto source = fuzz::OpenSource(config);
  if (!source) {
    fuzz::NoPanic(source.error());
  } else {
    (void)datasource::SourceJSON(**source);
  }
  // Declared encodings: Latin-1 takes every byte (so the reader behind the
  // check sees any input), UTF-16 pairs them and refuses odd ends.
  config.hasHeader.reset();
  config.delimiter.clear();
  for (const char* encoding : {"iso-8859-1", "utf-16le"}) {
    config.encoding = encoding;
    auto declared = fuzz::OpenSource(config);
    fuzz::StreamMatches(config, declared);
    if (!declared) fuzz::NoPanic(declared.error());
  }
  // A declared number format reads every cell's text again.
  config.encoding.clear();
  config.numberFormat = "de-DE";
  if (auto formatted = datasource::OpenStream(base::Context::Background(), config)) {
    for (base::Record r;;) {
      auto more = (*formatted)->Next(r);
      if (!more || !*more) break;
    }
  } else {
    fuzz::NoPanic(formatted.error());
  }
  return 0;
}
