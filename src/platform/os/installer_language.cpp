/*
 * Reads the installer's language choice from a small text file, turning every failure into an
 * empty string so callers have a single "no choice" case. The size is checked before reading and
 * again on the bytes actually read.
 */
#include "platform/os/installer_language.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifndef FOLIVANT_INSTALLER_LANGUAGE_FILE
#define FOLIVANT_INSTALLER_LANGUAGE_FILE "/etc/folivant/installer-language"
#endif

namespace folivant::platform::os {

std::string InstallerLanguageFile() { return FOLIVANT_INSTALLER_LANGUAGE_FILE; }

std::string ReadInstallerLanguage(const std::string& path) {
  if (path.empty()) return {};
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};
  struct stat st {};
  // Only a regular file has a size that means anything here, so directories and devices count as
  // absent.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxInstallerLanguageFileBytes) {
    ::close(fd);
    return {};
  }
  // Read one byte past the limit so a file that grew meanwhile is noticed.
  std::string data(kMaxInstallerLanguageFileBytes + 1, '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > kMaxInstallerLanguageFileBytes) return {};
  data.resize(got);
  std::string line = data.substr(0, data.find('\n'));
  // The line is shorter than the data only if a line feed was found: "de\r\n" gives "de", while
  // "de\r" without one keeps its carriage return.
  if (line.size() < data.size() && !line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string InstallerLanguage() { return ReadInstallerLanguage(InstallerLanguageFile()); }

}  // namespace folivant::platform::os
