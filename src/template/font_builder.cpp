/*
 * Gives callers one shared factory, made on first use, that returns a fresh builder per call.
 */
#include "template/font_builder.h"

namespace folivant::tmpl {

const FontPackBuilderFactory& DefaultFontPackBuilder() {
  static const FontPackBuilderFactory factory = [] { return fontpkg::Builder(); };
  return factory;
}

}  // namespace folivant::tmpl
