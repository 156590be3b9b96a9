/*
 * Resolves language tags to locale records and message keys to texts, reading the shared tables
 * that the first lookup builds. Normalize maps free-form input to an interface tag;
 * DefaultFormattingTag and Get build on it, so a change to its rules moves both. Get tries the tag
 * exactly as given before normalising it.
 */
#include "i18n/locale.h"

#include <algorithm>

#include "base/utf8.h"
#include "i18n/locale_tables_p.h"

namespace folivant::i18n {
namespace {

// The '-' test keeps "ptx" from matching "pt", and the size test must come first because it guards
// the index.
bool isOrHasPrefix(std::string_view s, std::string_view tag) {
  if (s == tag) return true;
  return s.size() > tag.size() && s.substr(0, tag.size()) == tag && s[tag.size()] == '-';
}

}  // namespace

std::string Locale::Message(std::string_view key) const {
  if (messages) {
    auto it = messages->find(key);
    // An empty text counts as missing, so a blank translation shows the English one.
    if (it != messages->end() && !it->second.empty()) return it->second;
  }
  const auto& english = internal::tables().english;
  if (auto it = english->find(key); it != english->end()) return it->second;
  return std::string(key);
}

std::string Normalize(std::string_view tag) {
  std::string s = base::ToLower(base::TrimSpace(tag));
  std::replace(s.begin(), s.end(), '_', '-');
  if (isOrHasPrefix(s, "en-us")) return "en-US";
  if (isOrHasPrefix(s, "en-gb")) return "en";
  // This must precede the "pt" test, which would also match "pt-br" and return "pt-PT".
  if (isOrHasPrefix(s, "pt-br")) return "pt-BR";
  if (isOrHasPrefix(s, "pt")) return "pt-PT";
  // Without a '-', find gives npos and substr keeps the whole string.
  std::string primary = s.substr(0, s.find('-'));
  const auto& locales = internal::tables().interfaceLocales;
  // pt-PT and pt-BR cannot be a primary subtag; every other interface tag is one.
  if (locales.contains(primary)) return primary;
  return "en";
}

const std::vector<std::string>& SupportedTags() {
  static const std::vector<std::string> tags = {"en", "en-US", "de", "fr", "nl", "es",
                                                "it", "hu",    "ja", "pt-PT", "pt-BR"};
  return tags;
}

bool IsSupported(std::string_view tag) {
  const auto& tags = SupportedTags();
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

std::string DefaultFormattingTag(std::string_view tag) {
  std::string n = Normalize(tag);
  if (n == "de") return "de-DE";
  if (n == "es") return "es-ES";
  if (n == "fr") return "fr-FR";
  if (n == "ja") return "ja-JP";
  if (n == "nl") return "nl-NL";
  if (n == "hu") return "hu-HU";
  if (n == "it") return "it-IT";
  if (n == "en-US" || n == "pt-BR" || n == "pt-PT") return n;
  return "en-GB";
}

bool IsFormattingSupported(std::string_view tag) {
  return internal::tables().formattingLocales.contains(tag);
}

std::optional<Locale> Formatting(std::string_view tag) {
  const auto& m = internal::tables().formattingLocales;
  if (auto it = m.find(tag); it != m.end()) return it->second;
  return std::nullopt;
}

const std::vector<std::string>& FormattingTags() { return internal::tables().formattingOrder; }

Locale Get(std::string_view tag) {
  const internal::Tables& t = internal::tables();
  if (auto it = t.formattingLocales.find(tag); it != t.formattingLocales.end()) return it->second;
  if (auto it = t.interfaceLocales.find(Normalize(tag)); it != t.interfaceLocales.end()) {
    return it->second;
  }
  // Reached for "en-us": it normalises to "en-US", which has no interface record of its own.
  return t.interfaceLocales.at("en");
}

}  // namespace folivant::i18n
