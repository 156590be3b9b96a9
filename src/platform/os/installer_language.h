// The interface language chosen at installation.
//
// A Linux package that asks the user for a language records the choice as a
// one-line text file; its location is fixed when the program is built
// (CMake cache variable FOLIVANT_INSTALLER_LANGUAGE_FILE, by default
// "/etc/folivant/installer-language"). Without that file there is no
// installer language.
//
// Thread safety: stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace folivant::platform::os {

// The longest installer-language file that is read; a larger file is not a
// one-line language tag and counts as absent.
inline constexpr std::size_t kMaxInstallerLanguageFileBytes = 4096;

// The installer-language file's location set at build time.
std::string InstallerLanguageFile();

// The first line of the file at `path` (without its line ending, otherwise
// unchanged: not trimmed, not normalised), or empty when the file is
// missing, unreadable, empty or larger than kMaxInstallerLanguageFileBytes.
// Never fails.
std::string ReadInstallerLanguage(const std::string& path);

// ReadInstallerLanguage(InstallerLanguageFile()).
std::string InstallerLanguage();

}  // namespace folivant::platform::os
