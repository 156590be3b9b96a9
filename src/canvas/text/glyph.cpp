/*
 * Turns a shaped glyph's font-unit advance into millimetres, picks its rotation and prints it,
 * from the fields that shaping and layout filled in.
 */
#include "canvas/text/glyph.h"

#include "base/error.h"
#include "base/fmt.h"

namespace folivant::canvas::text {

double Glyph::Advance() const {
  if (SFNT == nullptr) return 0;
  // With y up, a downward advance is negative; negating it gives a positive length.
  const double adv = Vertical ? -static_cast<double>(YAdvance) : static_cast<double>(XAdvance);
  return Size * adv / SFNT->UnitsPerEm();
}

Rotation Glyph::Rotation() const {
  if (Vertical) return 0;
  if (const text::Rotation r = ScriptRotation(Script); r != 0) return r;
  return -90;
}

std::string Glyph::String() const {
  return base::Sprintf("['%s' GID=%v Cluster=%v Adv=(%v,%v) Off=(%v,%v)]", Text, ID, Cluster, XAdvance, YAdvance,
                       XOffset, YOffset);
}

}  // namespace folivant::canvas::text
