// Linking folivant_fontpkg_bundled puts the two built-in Japanese faces (and
// their licence) into a program as the embedded tree "bundled-fonts/", where
// fontpkg's built-in face code finds them. Nothing needs to be called.
//
// Thread safety: no state.
#pragma once

namespace folivant::fontpkg {

// True: the program carries the built-in faces (a link-time marker).
bool BundledFontsLinked();

}  // namespace folivant::fontpkg
