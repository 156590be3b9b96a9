// Line state: width, cap, join with miter limit, and the dash array, each
// written only when it differs from what the page last wrote.
#include <cmath>

#include "base/fault.h"
#include "canvas/geom/format.h"
#include "canvas/pdfwriter/page_writer.h"
#include "canvas/geom/stroke.h"

namespace folivant::canvas::pdfwriter {
namespace {

// The join a missing joiner stands for.
const Joiner& joinerOrDefault(const std::shared_ptr<const Joiner>& j) {
  return j ? *j : *MiterJoin();
}

}  // namespace

bool nativeJoiner(const std::shared_ptr<const Joiner>& joiner) {
  const Joiner& j = joinerOrDefault(joiner);
  if (dynamic_cast<const ArcsJoiner*>(&j) != nullptr) return false;
  if (const auto* m = dynamic_cast<const MiterJoiner*>(&j)) {
    if (std::isnan(m->Limit)) return false;
    return m->GapJoiner && dynamic_cast<const BevelJoiner*>(m->GapJoiner.get()) != nullptr;
  }
  return true;
}

void pdfPageWriter::SetLineWidth(double w) {
  // NaN is never equal, so it is always written (as 0).
  if (w == lineWidth) return;
  num(w);
  put(" w");
  lineWidth = w;
}

void pdfPageWriter::SetLineCap(const std::shared_ptr<const Capper>& capper) {
  int code = 0;
  if (!capper || dynamic_cast<const ButtCapper*>(capper.get()) != nullptr) {
    code = 0;
  } else if (dynamic_cast<const RoundCapper*>(capper.get()) != nullptr) {
    code = 1;
  } else if (dynamic_cast<const SquareCapper*>(capper.get()) != nullptr) {
    code = 2;
  } else {
    base::Panic("PDF: line cap not support");
  }
  if (code == lineCap) return;
  put(" " + std::to_string(code) + " J");
  lineCap = code;
}

void pdfPageWriter::SetLineJoin(const std::shared_ptr<const Joiner>& joiner) {
  const Joiner& j = joinerOrDefault(joiner);
  int code = 0;
  const MiterJoiner* miter = nullptr;
  if (dynamic_cast<const BevelJoiner*>(&j) != nullptr) {
    code = 2;
  } else if (dynamic_cast<const RoundJoiner*>(&j) != nullptr) {
    code = 1;
  } else if ((miter = dynamic_cast<const MiterJoiner*>(&j)) != nullptr && !std::isnan(miter->Limit)) {
    code = 0;
  } else {
    base::Panic("PDF: line join not support");
  }
  if (code != lineJoin) {
    put(" " + std::to_string(code) + " j");
    lineJoin = code;
  }
  if (miter != nullptr && miter->Limit != miterLimit) {
    num(miter->Limit);
    put(" M");
    miterLimit = miter->Limit;
  }
}

void pdfPageWriter::SetDashes(double phase, const std::vector<double>& pattern) {
  // An odd pattern is taken twice over (dash, gap, ..., gap, dash, ...). Read
  // in place, by index: every stroke of a page comes here, nearly all with
  // the pattern already in force.
  const size_t n = pattern.size() % 2 == 1 ? 2 * pattern.size() : pattern.size();
  const auto at = [&pattern](size_t i) { return pattern[i % pattern.size()]; };
  // A phase of no finite value starts the pattern at its beginning.
  if (!std::isfinite(phase)) phase = 0;
  if (n > 0 && phase < 0) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += at(i);
    if (sum > 0 && std::isfinite(sum)) {
      // Whole pattern lengths at once when many are needed, so the work is bounded.
      if (-phase / sum > 1000) phase -= std::floor(phase / sum) * sum;
      while (phase < 0) phase += sum;
    } else {
      phase = 0;
    }
  }
  // dashes holds the pattern in force with its phase appended.
  bool same = dashes.size() == n + 1 && dashes[n] == phase;
  for (size_t i = 0; same && i < n; ++i) same = at(i) == dashes[i];
  if (same) return;
  if (n == 0) {
    put(" [] 0 d");
    dashes.assign(1, 0.0);
    return;
  }
  put(" [");
  AppendDec(buf, at(0));
  for (size_t i = 1; i < n; ++i) num(at(i));
  put("] ");
  AppendDec(buf, phase);
  put(" d");
  dashes.resize(n + 1);
  for (size_t i = 0; i < n; ++i) dashes[i] = at(i);
  dashes[n] = phase;
}

}  // namespace folivant::canvas::pdfwriter
