// Glyph: one shaped, positioned glyph.
//
// Shaping fills in `ID`, `Cluster`, the advances, the offsets and `Text`;
// the layout fills in `SFNT`, `Size`, `Script` and `Vertical`.
//
// Thread safety: a value; the font it points at is immutable and must
// outlive it (the layout keeps its faces alive).
#pragma once

#include <cstdint>
#include <string>

#include "canvas/text/script.h"
#include "platform/font/sfnt_font.h"

namespace folivant::canvas::text {

struct Glyph {
  // The glyph's font (not owned); filled in by the layout.
  const platform::font::SfntFont* SFNT = nullptr;
  // The em size of the glyph's face in millimetres; filled in by the layout.
  double Size = 0;
  // The run's script; filled in by the layout.
  text::Script Script = ScriptInvalid;
  // Set upright in vertical text (advances along y); filled in by the layout.
  bool Vertical = false;

  // The glyph id in the font.
  uint16_t ID = 0;
  // Byte offset, in the shaped text, of the first character of the cluster.
  uint32_t Cluster = 0;
  // Advance after the glyph and displacement from the pen position, in font
  // units, y up.
  int32_t XAdvance = 0, YAdvance = 0;
  int32_t XOffset = 0, YOffset = 0;
  // The characters of the glyph's cluster; empty for all glyphs of a cluster
  // but one.
  std::string Text;

  // Size × advance / units per em in millimetres, the advance being
  // -YAdvance for a vertical glyph and XAdvance otherwise; 0 without a font.
  double Advance() const;
  // 0 for a vertical glyph; otherwise ScriptRotation of the script when not
  // 0, else -90 (sideways glyphs in vertical text turn clockwise).
  text::Rotation Rotation() const;
  // "['%s' GID=%v Cluster=%v Adv=(%v,%v) Off=(%v,%v)]".
  std::string String() const;

  friend bool operator==(const Glyph&, const Glyph&) = default;
};

}  // namespace folivant::canvas::text
