// Locales: the ten interface languages with their message catalogues and the
// 31 regional formats that numbers, amounts and dates are written in.
//
// A template records two tags: its interface language (`locale`, one of
// "en", "en-US", "de", "fr", "nl", "es", "it", "hu", "ja", "pt-PT", "pt-BR")
// and its formatting locale (`format_locale`, a full tag such as "de-AT").
// English as an interface language formats as en-GB; "en-US" is accepted as
// an interface language with the English texts and US formats.
//
//   i18n::Get("de-AT").DecimalSep          == ","
//   i18n::Get("de-at").Tag                 == "de"   (not an exact key)
//   i18n::Normalize(" EN_us ")             == "en-US"
//   i18n::DefaultFormattingTag("fr-CA")    == "fr-FR"
//   i18n::Get("sv-SE").Message("page.footer") falls back to English.
//
// The tables are built once, on first use, and are read-only afterwards.
// Thread safety: every function is pure over immutable tables; call from any
// thread. A Locale is a plain value; its catalogue is shared and never written.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivant::i18n {

// Message key -> text.
using Catalogue = std::map<std::string, std::string, std::less<>>;

// One locale record: an interface locale or a formatting locale. The fields
// are what the regional formatters read (see format.h).
struct Locale {
  std::string Tag;         // the key it is found under: "en", "pt-BR", "de-AT"
  std::string Name;        // English display name; formatting locales: = NativeName
  std::string NativeName;  // display name in the locale's own language
  std::string DecimalSep;  // decimal separator of numbers and percentages
  std::string CurrencyDecimalSep;  // of currency amounts; empty means DecimalSep
  std::string GroupSep;            // thousands separator
  int GroupSecondary = 0;  // 0: groups of three; 2: lowest group three, then two (Indian)
  std::string CurrencySymbol;
  int CurrencyDigits = 0;       // default decimals of amounts (0 or 2)
  bool CurrencySuffix = false;  // the symbol follows the amount
  bool CurrencySpace = false;   // U+00A0 between symbol and amount
  bool PercentSpace = false;    // U+00A0 between number and "%"
  std::string DateShort;        // short date pattern ("dd.MM.yyyy")
  std::string DateLong;         // long date pattern ("d. MMMM yyyy")
  std::array<std::string, 12> MonthNames;  // January first, as used inside a date
  std::array<std::string, 12> MonthAbbr;   // abbreviated, January first

  // The catalogue (shared, immutable); null when the locale has none.
  std::shared_ptr<const Catalogue> messages;

  // The text of `key`: this locale's own non-empty text, else the English
  // text, else the key itself.
  std::string Message(std::string_view key) const;
};

// The interface tag for any language tag: trimmed, lower-cased, "_" read as
// "-"; en-US / en-GB / pt-BR / pt(-*) handled specially, otherwise the
// primary subtag when it is an interface language, else "en". Always one of
// the eleven tags of SupportedTags().
std::string Normalize(std::string_view tag);

// True when the tag is exactly (case-sensitive) one of SupportedTags().
bool IsSupported(std::string_view tag);

// The eleven interface tags, in order: en, en-US, de, fr, nl, es, it, hu, ja,
// pt-PT, pt-BR.
const std::vector<std::string>& SupportedTags();

// The formatting tag a template of that language gets by default: "de" ->
// "de-DE" (the language decides, not the region), "en" -> "en-GB", "en-US",
// "pt-BR" and "pt-PT" stay.
std::string DefaultFormattingTag(std::string_view tag);

// True when the tag is exactly (case-sensitive) a formatting locale's tag.
bool IsFormattingSupported(std::string_view tag);

// The formatting locale of exactly that tag, or nullopt.
std::optional<Locale> Formatting(std::string_view tag);

// The 31 formatting tags in their build order (en-US first, cs-CZ last).
const std::vector<std::string>& FormattingTags();

// The best record for any tag: the formatting locale of exactly that tag,
// else the interface locale of Normalize(tag), else English. Never fails.
Locale Get(std::string_view tag);

}  // namespace folivant::i18n
