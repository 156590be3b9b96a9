// The interface and formatting locale tables.
//
// Build order: the month names of every language, the catalogues, the ten
// interface locales (each with its catalogue), then the 31 formatting locales.
// A formatting locale starts as a copy of its base record -- the interface
// locale of its language (for Portuguese the interface locale of its own tag),
// or for sv, da, fi, pl and cs a record holding only month names -- so it
// inherits month names and catalogue, and then takes over its row's fields.
#include <array>
#include <string_view>

#include "i18n/locale_tables_p.h"

namespace folivant::i18n::internal {
namespace {

// U+00A0 takes two bytes in UTF-8 and U+202F three, so a separator has to be handled as a string,
// not as one char.
constexpr std::string_view kNBSP = "\u00a0";
constexpr std::string_view kNNBSP = "\u202f";

using Months = std::array<std::string_view, 12>;

// The arrays fix the number of months at twelve: a row with too many names does not compile, but
// one with too few does and leaves empty names at the end.
struct MonthRow {
  std::string_view lang;
  Months names;
  Months abbr;
};

// The nine languages of the interface locales (pt shared by pt-PT and
// pt-BR), then the five extra formatting languages.
constexpr MonthRow kMonths[] = {
    {"en",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September",
      "October", "November", "December"},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}},
    {"de",
     {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
      "Oktober", "November", "Dezember"},
     {"Jan.", "Feb.", "März", "Apr.", "Mai", "Juni", "Juli", "Aug.", "Sept.", "Okt.", "Nov.",
      "Dez."}},
    {"fr",
     {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre",
      "octobre", "novembre", "décembre"},
     {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.",
      "déc."}},
    {"nl",
     {"januari", "februari", "maart", "april", "mei", "juni", "juli", "augustus", "september",
      "oktober", "november", "december"},
     {"jan.", "feb.", "mrt.", "apr.", "mei", "jun.", "jul.", "aug.", "sep.", "okt.", "nov.",
      "dec."}},
    {"es",
     {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
      "octubre", "noviembre", "diciembre"},
     {"ene.", "feb.", "mar.", "abr.", "may.", "jun.", "jul.", "ago.", "sept.", "oct.", "nov.",
      "dic."}},
    {"ja",
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"}},
    {"it",
     {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto",
      "settembre", "ottobre", "novembre", "dicembre"},
     {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"}},
    {"hu",
     {"január", "február", "március", "április", "május", "június", "július", "augusztus",
      "szeptember", "október", "november", "december"},
     {"jan.", "febr.", "márc.", "ápr.", "máj.", "jún.", "júl.", "aug.", "szept.", "okt.", "nov.",
      "dec."}},
    {"pt",
     {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro",
      "outubro", "novembro", "dezembro"},
     {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"}},
    // extraMonthNames: formatting languages without an interface locale.
    {"sv",
     {"januari", "februari", "mars", "april", "maj", "juni", "juli", "augusti", "september",
      "oktober", "november", "december"},
     {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"}},
    {"da",
     {"januar", "februar", "marts", "april", "maj", "juni", "juli", "august", "september",
      "oktober", "november", "december"},
     {"jan.", "feb.", "mar.", "apr.", "maj", "jun.", "jul.", "aug.", "sep.", "okt.", "nov.",
      "dec."}},
    {"fi",
     {"tammikuuta", "helmikuuta", "maaliskuuta", "huhtikuuta", "toukokuuta", "kesäkuuta",
      "heinäkuuta", "elokuuta", "syyskuuta", "lokakuuta", "marraskuuta", "joulukuuta"},
     {"tammi", "helmi", "maalis", "huhti", "touko", "kesä", "heinä", "elo", "syys", "loka",
      "marras", "joulu"}},
    {"pl",
     {"stycznia", "lutego", "marca", "kwietnia", "maja", "czerwca", "lipca", "sierpnia",
      "września", "października", "listopada", "grudnia"},
     {"sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "paź", "lis", "gru"}},
    {"cs",
     {"ledna", "února", "března", "dubna", "května", "června", "července", "srpna", "září",
      "října", "listopadu", "prosince"},
     {"led", "úno", "bře", "dub", "kvě", "čer", "čvc", "srp", "zář", "říj", "lis", "pro"}},
};

// Rows are filled by position, so the field order here must match the table below; two swapped
// strings would still compile. monthLang is separate from tag because pt-PT and pt-BR both take
// their months from "pt".
struct InterfaceRow {
  std::string_view tag, name, nativeName, monthLang;
  std::string_view decimal, group, symbol;
  int digits;
  bool suffix, space, percentSpace;
  std::string_view dateShort, dateLong;
};

// Each tag needs a catalogue of the same tag from buildCatalogues, or build throws. There is no
// "en-US" row: that tag has only a formatting record, which is based on "en".
const InterfaceRow kInterface[] = {
    {"en", "English (United Kingdom)", "English (United Kingdom)", "en", ".", ",", "£", 2, false,
     false, false, "dd/MM/yyyy", "d MMMM yyyy"},
    {"de", "German", "Deutsch", "de", ",", ".", "€", 2, true, true, true, "dd.MM.yyyy",
     "d. MMMM yyyy"},
    {"fr", "French", "Français", "fr", ",", kNBSP, "€", 2, true, true, true, "dd/MM/yyyy",
     "d MMMM yyyy"},
    {"nl", "Dutch", "Nederlands", "nl", ",", ".", "€", 2, false, true, false, "dd-MM-yyyy",
     "d MMMM yyyy"},
    {"es", "Spanish", "Español", "es", ",", ".", "€", 2, true, true, true, "dd/MM/yyyy",
     "d 'de' MMMM 'de' yyyy"},
    {"ja", "Japanese", "日本語", "ja", ".", ",", "¥", 0, false, false, false, "yyyy/MM/dd",
     "yyyy年M月d日"},
    {"it", "Italian", "Italiano", "it", ",", ".", "€", 2, true, true, true, "dd/MM/yyyy",
     "d MMMM yyyy"},
    {"hu", "Hungarian", "Magyar", "hu", ",", kNBSP, "Ft", 0, true, true, true, "yyyy.MM.dd.",
     "yyyy. MMMM d."},
    {"pt-PT", "Portuguese (Portugal)", "Português (Portugal)", "pt", ",", kNBSP, "€", 2, true,
     true, true, "dd/MM/yyyy", "d 'de' MMMM 'de' yyyy"},
    {"pt-BR", "Portuguese (Brazil)", "Português (Brasil)", "pt", ",", ".", "R$", 2, false, true,
     false, "dd/MM/yyyy", "d 'de' MMMM 'de' yyyy"},
};

// Unlike an interface row, this one has a single name, used for both display names, and no digit
// count, which build works out from the tag. lang selects the base record to copy and, for
// languages without one, the month names.
struct FormattingRow {
  std::string_view tag, name, lang;
  std::string_view decimal, group, symbol;
  bool suffix, space, percentSpace;
  std::string_view dateShort, dateLong;
  int groupSecondary;
};

// The row order is visible to callers through FormattingTags. Tags must be unique: a repeated one
// would be listed twice in the order, while the map would keep only the first record. A row with
// lang "pt" also needs its own tag among the interface rows, because that record is its base.
const FormattingRow kFormatting[] = {
    {"en-US", "English (United States)", "en", ".", ",", "$", false, false, false, "MM/dd/yyyy",
     "MMMM d, yyyy", 0},
    {"en-GB", "English (United Kingdom)", "en", ".", ",", "£", false, false, false, "dd/MM/yyyy",
     "d MMMM yyyy", 0},
    {"en-IE", "English (Ireland)", "en", ".", ",", "€", false, false, false, "dd/MM/yyyy",
     "d MMMM yyyy", 0},
    {"en-CA", "English (Canada)", "en", ".", ",", "$", false, false, false, "yyyy-MM-dd",
     "MMMM d, yyyy", 0},
    {"en-AU", "English (Australia)", "en", ".", ",", "$", false, false, false, "dd/MM/yyyy",
     "d MMMM yyyy", 0},
    {"en-NZ", "English (New Zealand)", "en", ".", ",", "$", false, false, false, "dd/MM/yyyy",
     "d MMMM yyyy", 0},
    {"en-IN", "English (India)", "en", ".", ",", "₹", false, false, false, "dd/MM/yyyy",
     "d MMMM yyyy", 2},
    {"de-DE", "Deutsch (Deutschland)", "de", ",", ".", "€", true, true, true, "dd.MM.yyyy",
     "d. MMMM yyyy", 0},
    {"de-AT", "Deutsch (Österreich)", "de", ",", ".", "€", true, true, true, "dd.MM.yyyy",
     "d. MMMM yyyy", 0},
    {"de-CH", "Deutsch (Schweiz)", "de", ".", "’", "CHF", false, true, false, "dd.MM.yyyy",
     "d. MMMM yyyy", 0},
    {"fr-FR", "Français (France)", "fr", ",", kNBSP, "€", true, true, true, "dd/MM/yyyy",
     "d MMMM yyyy", 0},
    {"fr-BE", "Français (Belgique)", "fr", ",", kNNBSP, "€", true, true, true, "dd/MM/yyyy",
     "d MMMM yyyy", 0},
    {"fr-CH", "Français (Suisse)", "fr", ",", kNNBSP, "CHF", true, true, true, "dd.MM.yyyy",
     "d MMMM yyyy", 0},
    {"fr-CA", "Français (Canada)", "fr", ",", kNBSP, "$", true, true, true, "yyyy-MM-dd",
     "d MMMM yyyy", 0},
    {"nl-NL", "Nederlands (Nederland)", "nl", ",", ".", "€", false, true, false, "dd-MM-yyyy",
     "d MMMM yyyy", 0},
    {"nl-BE", "Nederlands (België)", "nl", ",", ".", "€", false, true, false, "dd/MM/yyyy",
     "d MMMM yyyy", 0},
    {"es-ES", "Español (España)", "es", ",", ".", "€", true, true, true, "dd/MM/yyyy",
     "d 'de' MMMM 'de' yyyy", 0},
    {"es-MX", "Español (México)", "es", ".", ",", "$", false, false, false, "dd/MM/yyyy",
     "d 'de' MMMM 'de' yyyy", 0},
    {"es-AR", "Español (Argentina)", "es", ",", ".", "$", false, true, false, "dd/MM/yyyy",
     "d 'de' MMMM 'de' yyyy", 0},
    {"es-CL", "Español (Chile)", "es", ",", ".", "$", false, true, false, "dd-MM-yyyy",
     "d 'de' MMMM 'de' yyyy", 0},
    {"es-CO", "Español (Colombia)", "es", ",", ".", "$", false, true, false, "dd/MM/yyyy",
     "d 'de' MMMM 'de' yyyy", 0},
    {"it-IT", "Italiano (Italia)", "it", ",", ".", "€", true, true, true, "dd/MM/yyyy",
     "d MMMM yyyy", 0},
    {"hu-HU", "Magyar (Magyarország)", "hu", ",", kNBSP, "Ft", true, true, true, "yyyy.MM.dd.",
     "yyyy. MMMM d.", 0},
    {"pt-PT", "Português (Portugal)", "pt", ",", kNBSP, "€", true, true, true, "dd/MM/yyyy",
     "d 'de' MMMM 'de' yyyy", 0},
    {"pt-BR", "Português (Brasil)", "pt", ",", ".", "R$", false, true, false, "dd/MM/yyyy",
     "d 'de' MMMM 'de' yyyy", 0},
    {"ja-JP", "日本語 (日本)", "ja", ".", ",", "¥", false, false, false, "yyyy/MM/dd",
     "yyyy年M月d日", 0},
    {"sv-SE", "Svenska (Sverige)", "sv", ",", kNBSP, "kr", true, true, true, "yyyy-MM-dd",
     "d MMMM yyyy", 0},
    {"da-DK", "Dansk (Danmark)", "da", ",", ".", "kr", true, true, true, "dd.MM.yyyy",
     "d. MMMM yyyy", 0},
    {"fi-FI", "Suomi (Suomi)", "fi", ",", kNBSP, "€", true, true, true, "d.M.yyyy",
     "d. MMMM yyyy", 0},
    {"pl-PL", "Polski (Polska)", "pl", ",", kNBSP, "zł", true, true, true, "dd.MM.yyyy",
     "d MMMM yyyy", 0},
    {"cs-CZ", "Čeština (Česko)", "cs", ",", kNBSP, "Kč", true, true, true, "dd.MM.yyyy",
     "d. MMMM yyyy", 0},
};

// Copies the names from the first row whose language matches. An unknown language changes nothing
// and reports nothing, so a new Locale would keep twelve empty names; a new language therefore
// needs its kMonths row first.
void setMonths(Locale& l, std::string_view lang) {
  for (const MonthRow& m : kMonths) {
    if (m.lang != lang) continue;
    for (std::size_t i = 0; i < 12; ++i) {
      l.MonthNames[i] = std::string(m.names[i]);
      l.MonthAbbr[i] = std::string(m.abbr[i]);
    }
    return;
  }
}

// The interface loop has to finish before the formatting loop starts, because the second copies
// records that the first has stored. A missing catalogue or Portuguese base makes at() throw, so
// such a gap in the tables shows up on the first lookup.
Tables build() {
  Tables t;
  // This map is local, but its catalogues outlive it: the records and t.english hold shared
  // pointers to them.
  CatalogueMap catalogues = buildCatalogues();
  // The fallback is the same catalogue object that the "en" record points to, not a second copy.
  t.english = catalogues.at("en");

  for (const InterfaceRow& r : kInterface) {
    Locale l;
    l.Tag = r.tag;
    l.Name = r.name;
    l.NativeName = r.nativeName;
    l.DecimalSep = r.decimal;
    l.GroupSep = r.group;
    l.CurrencySymbol = r.symbol;
    l.CurrencyDigits = r.digits;
    l.CurrencySuffix = r.suffix;
    l.CurrencySpace = r.space;
    l.PercentSpace = r.percentSpace;
    l.DateShort = r.dateShort;
    l.DateLong = r.dateLong;
    setMonths(l, r.monthLang);
    // std::map::at takes the key type itself, so the view has to become a std::string here, while
    // find accepts a view because the maps use std::less<>.
    l.messages = catalogues.at(std::string(r.tag));
    // The map's pair builds its key first, so l.Tag is copied before the rest of l is moved into
    // the value.
    t.interfaceLocales.emplace(l.Tag, std::move(l));
  }

  for (const FormattingRow& r : kFormatting) {
    Locale l;
    // "pt" is not an interface tag, so the lookup by language below would miss and leave the row
    // with month names alone. Looking up the row's own tag gives pt-BR and pt-PT their different
    // catalogues.
    if (r.lang == "pt") {
      l = t.interfaceLocales.at(std::string(r.tag));
    } else if (auto it = t.interfaceLocales.find(r.lang); it != t.interfaceLocales.end()) {
      // Copies the whole record, but the catalogue itself is shared. For de-AT this brings in
      // "März" and the German texts; the tag, names and formats are replaced below.
      l = it->second;
    } else {
      // messages stays null, so Message goes straight to the English catalogue for these locales.
      setMonths(l, r.lang);  // only month names; no catalogue
    }
    // From here the row overwrites what the base supplied. The month names, abbreviations and
    // catalogue are left alone, so these are what a row really inherits. A field added to Locale
    // needs an assignment here too if regions can differ in it.
    l.Tag = r.tag;
    l.Name = r.name;
    l.NativeName = r.name;
    l.DecimalSep = r.decimal;
    l.GroupSep = r.group;
    // Only en-IN has a nonzero value, 2: the lowest group has three digits and the higher ones
    // two, so 1234567 groups as 12,34,567.
    l.GroupSecondary = r.groupSecondary;
    l.CurrencySymbol = r.symbol;
    l.CurrencySuffix = r.suffix;
    l.CurrencySpace = r.space;
    l.PercentSpace = r.percentSpace;
    l.DateShort = r.dateShort;
    l.DateLong = r.dateLong;
    // Set for every row, so the base's digit count never survives. es-CL shows why: its base "es"
    // has 2, but the record must end with 0. A new currency without decimals has to be added to
    // this condition, or its amounts default to two.
    l.CurrencyDigits = (r.tag == "es-CL" || r.tag == "ja-JP" || r.tag == "hu-HU") ? 0 : 2;
    // Swiss French writes numbers with "," but amounts with ".". In the other records this field
    // stays empty, which means that amounts use DecimalSep.
    if (r.tag == "fr-CH") l.CurrencyDecimalSep = ".";
    // This has to come before the next line, which moves l away and leaves its Tag unspecified.
    t.formattingOrder.push_back(l.Tag);
    t.formattingLocales.emplace(l.Tag, std::move(l));
  }
  return t;
}

}  // namespace

// The language runs this initialiser once even when several threads arrive together, and the
// others wait for it. If build throws, the static stays uninitialised and the next call tries
// again. The object lives until the program exits, so references into it, such as the one
// FormattingTags returns, stay valid during normal running.
const Tables& tables() {
  static const Tables t = build();
  return t;
}

}  // namespace folivant::i18n::internal
