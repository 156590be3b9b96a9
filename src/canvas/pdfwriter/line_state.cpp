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

void pdfPageWriter::SetDashes(double phase, std::vector<double> d) {
  if (d.size() % 2 == 1) {
    const size_t n = d.size();
    for (size_t i = 0; i < n; ++i) d.push_back(d[i]);
  }
  // A phase of no finite value starts the pattern at its beginning.
  if (!std::isfinite(phase)) phase = 0;
  if (!d.empty() && phase < 0) {
    double sum = 0;
    for (double v : d) sum += v;
    if (sum > 0 && std::isfinite(sum)) {
      // Whole pattern lengths at once when many are needed, so the work is bounded.
      if (-phase / sum > 1000) phase -= std::floor(phase / sum) * sum;
      while (phase < 0) phase += sum;
    } else {
      phase = 0;
    }
  }
  std::vector<double> list = d;
  list.push_back(phase);
  bool same = list.size() == dashes.size();
  for (size_t i = 0; same && i < list.size(); ++i) same = list[i] == dashes[i];
  if (same) return;
  if (d.empty()) {
    put(" [] 0 d");
    dashes = {0.0};
    return;
  }
  put(" [");
  AppendDec(buf, d[0]);
  for (size_t i = 1; i < d.size(); ++i) num(d[i]);
  put("] ");
  AppendDec(buf, phase);
  put(" d");
  dashes = std::move(list);
}

}  // namespace folivant::canvas::pdfwriter
