/*
 * Finds the Unicode script of a character through HarfBuzz and answers what text layout asks about
 * a script: its name, whether it counts as spaceless or vertical, and how far it is turned. A
 * script is a number made from its four-letter code, and the tables are ordered by that number so
 * that lookups can bisect. The order of the names is checked while compiling, and the short lists
 * are sorted then. Characters below 128 are answered from an array filled on the first call; the
 * others go to HarfBuzz each time.
 */
#include "canvas/text/script.h"

#include <hb.h>

#include <algorithm>
#include <array>
#include <utility>

namespace folivant::canvas::text {

namespace {

// The codes of the name table with their Unicode long names (underscores
// already removed), sorted by code so a lookup can bisect.
constexpr std::pair<std::string_view, std::string_view> kScriptNames[] = {
    {"Adlm", "Adlam"}, {"Aghb", "CaucasianAlbanian"}, {"Arab", "Arabic"}, {"Armi", "ImperialAramaic"},
    {"Armn", "Armenian"}, {"Avst", "Avestan"}, {"Bali", "Balinese"}, {"Bamu", "Bamum"},
    {"Bass", "BassaVah"}, {"Batk", "Batak"}, {"Beng", "Bengali"}, {"Bhks", "Bhaiksuki"},
    {"Bopo", "Bopomofo"}, {"Brah", "Brahmi"}, {"Brai", "Braille"}, {"Bugi", "Buginese"},
    {"Buhd", "Buhid"}, {"Cakm", "Chakma"}, {"Cans", "CanadianSyllabics"}, {"Cari", "Carian"},
    {"Cham", "Cham"}, {"Cher", "Cherokee"}, {"Chrs", "Chorasmian"}, {"Copt", "Coptic"},
    {"Cprt", "Cypriot"}, {"Cyrl", "Cyrillic"}, {"Deva", "Devanagari"}, {"Diak", "DivesAkuru"},
    {"Dogr", "Dogra"}, {"Dsrt", "Deseret"}, {"Dupl", "Duployan"}, {"Egyp", "EgyptianHieroglyphs"},
    {"Elba", "Elbasan"}, {"Elym", "Elymaic"}, {"Ethi", "Ethiopic"}, {"Geor", "Georgian"},
    {"Glag", "Glagolitic"}, {"Gong", "GunjalaGondi"}, {"Gonm", "MasaramGondi"}, {"Goth", "Gothic"},
    {"Gran", "Grantha"}, {"Grek", "Greek"}, {"Gujr", "Gujarati"}, {"Guru", "Gurmukhi"},
    {"Hang", "Hangul"}, {"Hani", "Han"}, {"Hano", "Hanunoo"}, {"Hebr", "Hebrew"},
    {"Hira", "Hiragana"}, {"Hmng", "PahawhHmong"}, {"Hmnp", "NyiakengPuachueHmong"}, {"Ital", "OldItalic"},
    {"Java", "Javanese"}, {"Kali", "KayahLi"}, {"Kana", "Katakana"}, {"Khar", "Kharoshthi"},
    {"Khmr", "Khmer"}, {"Khoj", "Khojki"}, {"Kits", "KhitanSmallScript"}, {"Knda", "Kannada"},
    {"Kthi", "Kaithi"}, {"Lana", "TaiTham"}, {"Laoo", "Lao"}, {"Latn", "Latin"},
    {"Lepc", "Lepcha"}, {"Limb", "Limbu"}, {"Lina", "LinearA"}, {"Linb", "LinearB"},
    {"Lisu", "Lisu"}, {"Lyci", "Lycian"}, {"Lydi", "Lydian"}, {"Mahj", "Mahajani"},
    {"Maka", "Makasar"}, {"Mand", "Mandaic"}, {"Mani", "Manichaean"}, {"Marc", "Marchen"},
    {"Medf", "Medefaidrin"}, {"Mend", "MendeKikakui"}, {"Merc", "MeroiticCursive"}, {"Mero", "MeroiticHieroglyphs"},
    {"Mlym", "Malayalam"}, {"Modi", "Modi"}, {"Mong", "Mongolian"}, {"Mroo", "Mro"},
    {"Mtei", "MeeteiMayek"}, {"Mymr", "Myanmar"}, {"Nand", "Nandinagari"}, {"Narb", "OldNorthArabian"},
    {"Nbat", "Nabataean"}, {"Newa", "Newa"}, {"Nkoo", "Nko"}, {"Nshu", "Nushu"},
    {"Ogam", "Ogham"}, {"Olck", "OlChiki"}, {"Orkh", "OldTurkic"}, {"Orya", "Oriya"},
    {"Osge", "Osage"}, {"Osma", "Osmanya"}, {"Palm", "Palmyrene"}, {"Pauc", "PauCinHau"},
    {"Perm", "OldPermic"}, {"Phag", "PhagsPa"}, {"Phli", "InscriptionalPahlavi"}, {"Phlp", "PsalterPahlavi"},
    {"Phnx", "Phoenician"}, {"Plrd", "Miao"}, {"Prti", "InscriptionalParthian"}, {"Rjng", "Rejang"},
    {"Rohg", "HanifiRohingya"}, {"Runr", "Runic"}, {"Samr", "Samaritan"}, {"Sarb", "OldSouthArabian"},
    {"Saur", "Saurashtra"}, {"Shaw", "Shavian"}, {"Shrd", "Sharada"}, {"Sidd", "Siddham"},
    {"Sind", "Khudawadi"}, {"Sinh", "Sinhala"}, {"Sogd", "Sogdian"}, {"Sogo", "OldSogdian"},
    {"Sora", "SoraSompeng"}, {"Soyo", "Soyombo"}, {"Sund", "Sundanese"}, {"Sylo", "SylotiNagri"},
    {"Syrc", "Syriac"}, {"Tagb", "Tagbanwa"}, {"Takr", "Takri"}, {"Tale", "TaiLe"},
    {"Talu", "NewTaiLue"}, {"Taml", "Tamil"}, {"Tang", "Tangut"}, {"Tavt", "TaiViet"},
    {"Telu", "Telugu"}, {"Tfng", "Tifinagh"}, {"Tglg", "Tagalog"}, {"Thaa", "Thaana"},
    {"Thai", "Thai"}, {"Tibt", "Tibetan"}, {"Tirh", "Tirhuta"}, {"Ugar", "Ugaritic"},
    {"Vaii", "Vai"}, {"Wara", "WarangCiti"}, {"Wcho", "Wancho"}, {"Xpeo", "OldPersian"},
    {"Xsux", "Cuneiform"}, {"Yezi", "Yezidi"}, {"Yiii", "Yi"}, {"Zanb", "ZanabazarSquare"},
    {"Zinh", "ScriptInherited"}, {"Zyyy", "ScriptCommon"}, {"Zzzz", "ScriptUnknown"},
};

template <std::size_t N>
constexpr bool sortedByCode(const std::pair<std::string_view, std::string_view> (&t)[N]) {
  // Compares the tags and not the strings, since the search in ScriptString orders by tag. The
  // comparison is strict, so a code listed twice fails as well as one out of place.
  for (std::size_t i = 1; i < N; ++i) {
    if (!(ScriptTag(t[i - 1].first) < ScriptTag(t[i].first))) return false;
  }
  return true;
}
static_assert(sortedByCode(kScriptNames), "script table must be sorted by code");
// A row added or removed needs this number changed too, which catches a row lost by accident.
static_assert(std::size(kScriptNames) == 151);

// The tags are made at compile time and sorted, so that a script is found
// in a few steps: the layout asks for every glyph.
template <size_t N>
constexpr std::array<Script, N> tags(const std::string_view (&codes)[N]) {
  // The codes may be listed in any order, as the sort runs here. Sorting in a constant expression
  // needs C++20.
  std::array<Script, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = ScriptTag(codes[i]);
  std::sort(out.begin(), out.end());
  return out;
}

template <size_t N>
bool inList(Script s, const std::array<Script, N>& list) {
  // Needs an ascending list, which tags() provides; an array filled by hand could miss entries
  // that are in it.
  return std::binary_search(list.begin(), list.end(), s);
}

constexpr std::string_view kSpacelessCodes[] = {"Brah", "Hang", "Hani", "Kana", "Khmr", "Lana", "Laoo",
                                                "Mymr", "Phag", "Tale", "Talu", "Tavt", "Thai", "Tibt"};
constexpr std::string_view kVerticalCodes[] = {"Bopo", "Egyp", "Hang", "Hani", "Hira", "Kana", "Merc",
                                               "Mero", "Mong", "Ogam", "Orkh", "Phag", "Yiii"};
constexpr std::string_view kLeftTurnCodes[] = {"Mong", "Phag"};
constexpr std::string_view kRightTurnCodes[] = {"Ogam", "Orkh"};
constexpr auto kSpaceless = tags(kSpacelessCodes);
constexpr auto kVertical = tags(kVerticalCodes);
constexpr auto kLeftTurn = tags(kLeftTurnCodes);
constexpr auto kRightTurn = tags(kRightTurnCodes);

}  // namespace

std::string ScriptString(Script s) {
  // Answered before the search because this value has no row in the table.
  if (s == ScriptInvalid) return "ScriptInvalid";
  const auto* end = std::end(kScriptNames);
  // Finds the first row whose tag is not below s. For a script that is not listed this is the next
  // higher row or the end, hence the test for the end and for equality before the name is used;
  // such a script prints as its number in decimal.
  const auto* it = std::lower_bound(std::begin(kScriptNames), end, s,
                                    [](const auto& e, Script v) { return ScriptTag(e.first) < v; });
  if (it != end && ScriptTag(it->first) == s) return std::string(it->second);
  return "Script(" + std::to_string(static_cast<uint32_t>(s)) + ")";
}

// Gives 152, one more than the 151 rows.
int ScriptTableSize() { return static_cast<int>(std::size(kScriptNames)) + 1; }

namespace {

Script lookupScript(char32_t r) {
  // Fetched once, on the first call; C++ makes the initialisation of a local static safe between
  // threads. HarfBuzz keeps ownership of its default functions, so nothing is released here.
  static hb_unicode_funcs_t* const funcs = hb_unicode_funcs_get_default();
  // Unicode ends at 0x10FFFF, so 0x110000 and above are answered without asking HarfBuzz.
  if (r > 0x10FFFF) return ScriptUnknown;
  const hb_script_t s = hb_unicode_script(funcs, r);
  // Folded into ScriptUnknown, so this function does not hand HarfBuzz's invalid value on to
  // callers.
  if (s == HB_SCRIPT_INVALID) return ScriptUnknown;
  // HarfBuzz numbers a script by its four-letter tag. The comparisons with ScriptTag values in
  // this code hold as long as both pack the letters alike.
  return Script{static_cast<uint32_t>(s)};
}

}  // namespace

Script LookupScript(char32_t r) {
  // The ASCII answers asked once: most of a page's characters are ASCII.
  static const std::array<Script, 128> ascii = [] {
    std::array<Script, 128> t{};
    for (char32_t c = 0; c < 128; ++c) t[c] = lookupScript(c);
    return t;
  }();
  // char32_t is unsigned, so the one comparison keeps the index within the 128 entries.
  return r < 128 ? ascii[r] : lookupScript(r);
}

// Latin and Common, the scripts of most glyphs, are in none of the lists.
constexpr Script kLatin = ScriptTag("Latn");

// The two comparisons spare most glyphs the search. They also win over the list: adding Latn or
// Zyyy to the codes would have no effect until the shortcut is changed, and the same goes for
// IsVerticalScript.
bool IsSpacelessScript(Script s) { return s != kLatin && s != ScriptCommon && inList(s, kSpaceless); }

bool IsVerticalScript(Script s) { return s != kLatin && s != ScriptCommon && inList(s, kVertical); }

// The two lists share no code, so the order of the tests does not matter. Mong and Phag give -90,
// Ogam and Orkh 90, and a script in neither gives 0. The four are in the vertical list as well.
Rotation ScriptRotation(Script s) {
  if (inList(s, kLeftTurn)) return -90;
  if (inList(s, kRightTurn)) return 90;
  return 0;
}

bool IsParagraphSeparator(char32_t r) {
  // The range covers line feed, vertical tab, form feed and carriage return; the others are next
  // line, line separator and paragraph separator. Each character is judged alone, so both halves
  // of a CR LF pair give true and a caller that wants one break has to join them.
  return (r >= 0x0A && r <= 0x0D) || r == 0x85 || r == 0x2028 || r == 0x2029;
}

}  // namespace folivant::canvas::text
