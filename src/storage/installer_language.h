// The interface language the installer chose, for the shell to adopt once
// (it normalises the tag and compares it with ui.installer_language).
//
// On Linux the choice comes from the one-line file a package writes (see
// platform/os/installer_language.h); without it the answer is empty.
//
// Thread safety: stateless; safe from any thread.
#pragma once

#include <string>

#include "platform/os/installer_language.h"

namespace folivant::storage {

// The installer's language exactly as recorded, or empty; never fails.
inline std::string InstallerLanguage() { return platform::os::InstallerLanguage(); }

}  // namespace folivant::storage
