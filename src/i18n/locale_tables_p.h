// Private to i18n: the read-only locale tables, built once on first use.
//
// Thread safety: immutable after the first call of tables(); read from any thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "i18n/locale.h"

namespace folivant::i18n::internal {

using LocaleMap = std::map<std::string, Locale, std::less<>>;
using CatalogueMap = std::map<std::string, std::shared_ptr<const Catalogue>, std::less<>>;

struct Tables {
  LocaleMap interfaceLocales;   // the ten interface locales by tag
  LocaleMap formattingLocales;  // the 31 formatting locales by tag
  std::vector<std::string> formattingOrder;  // formatting tags in build order
  std::shared_ptr<const Catalogue> english;  // the fallback catalogue
};

// The tables; built on first call (thread-safe static initialisation).
const Tables& tables();

// The ten catalogues by interface tag ("en", ..., "pt-PT", "pt-BR").
CatalogueMap buildCatalogues();

}  // namespace folivant::i18n::internal
