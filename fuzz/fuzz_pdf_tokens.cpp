// Content-stream bytes: tokens with their ranges, the inline-image test, and
// every string and array token decoded and measured through a one-byte and a
// two-byte encoding. Promises kept: each token is the input bytes of its
// range, ranges ascend without overlap, decoded text is valid UTF-8, and a
// TJ advance is never negative.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fuzz/fuzz_support.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokenizer.h"

using namespace folivant;

namespace {

const pdf::FontEncodings& encodings() {
  static const pdf::FontEncodings encs = [] {
    pdf::FontEncodings e;
    e["F1"] = pdf::parseToUnicodeCMap("beginbfrange <20> <7E> <0020> endbfrange");
    e["F2"] = pdf::parseToUnicodeCMap("beginbfchar <0041> <D83DDE00> <0102> <0041> endbfchar");
    e["F2"].codeLen = 2;
    return e;
  }();
  return encs;
}

const pdf::FontMetricsMap& metrics() {
  static const pdf::FontMetricsMap m = [] {
    pdf::FontMetricsMap mm;
    mm["F1"].codeLen = 1;
    mm["F1"].widths = {{32, 250}, {65, 600}};
    mm["F2"].codeLen = 2;
    mm["F2"].widths = {{0x41, 1000}};
    mm["F2"].defaultWidth = 1000;
    return mm;
  }();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto tokens = pdf::tokenizeWithRanges(in);
  if (pdf::tokenize(in).size() != tokens.size()) fuzz::Fail("tokenize and tokenizeWithRanges disagree");
  std::size_t prev = 0;
  for (const pdf::Token& t : tokens) {
    if (t.Start < prev || t.End <= t.Start || t.End > size) fuzz::Fail("token range", t.Text);
    if (in.substr(t.Start, t.End - t.Start) != t.Text) fuzz::Fail("token is not its range", t.Text);
    prev = t.End;
    (void)pdf::isInlineImageToken(t.Text);
    if (t.Text[0] != '(' && t.Text[0] != '<' && t.Text[0] != '[') continue;
    for (const char* font : {"F1", "F2", "F9"}) {
      const pdf::TextSpacing ts{.Size = 10, .Scale = 1.5, .Tc = 0.5, .Tw = 1, .Th = 1};
      if (t.Text[0] == '[') {
        const pdf::ShownArray a = pdf::decodeTJArrayWithSpacing(t.Text, font, &encodings(), &metrics(), ts);
        if (!base::ValidUTF8(a.Text)) fuzz::Fail("TJ text is not UTF-8", t.Text);
        if (a.Advance < 0) fuzz::Fail("negative TJ advance", t.Text);
      } else {
        if (!base::ValidUTF8(pdf::decodeString(t.Text, font, &encodings()))) fuzz::Fail("text is not UTF-8", t.Text);
        (void)pdf::measureStringToken(t.Text, font, &encodings(), &metrics(), ts);
        (void)pdf::rawStringBytes(t.Text);
      }
    }
  }
  if (pdf::findInlineImageEnd(in, 0) > size) fuzz::Fail("inline image end past the data");
  if (pdf::unescapePDFString(in).size() > size) fuzz::Fail("unescaped body grew");
  if (!base::ValidUTF8(pdf::mapBytes(in, "F2", &encodings()))) fuzz::Fail("mapped bytes are not UTF-8");
  return 0;
}
