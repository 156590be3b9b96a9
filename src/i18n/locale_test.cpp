/*
 * Checks tag resolution, record contents and message fallback through the public functions,
 * against the real tables. Inputs with odd case, spacing and unknown languages pin the fallback
 * order, and the expected texts and counts tie the tests to the table data, so an added locale or
 * message key means updating them.
 */
#include "i18n/locale.h"

#include <gtest/gtest.h>

namespace folivant::i18n {
namespace {

struct Case {
  const char* in;
  const char* want;
};

// "ptx" and "english" show that a prefix counts only up to a '-', and "en-AU" that English outside
// the US becomes plain "en".
TEST(Normalize, Table) {
  const Case cases[] = {
      {" EN_us ", "en-US"}, {"en-us-x-private", "en-US"}, {"en-GB", "en"},  {"en-AU", "en"},
      {"pt", "pt-PT"},      {"pt-AO", "pt-PT"},           {"pt-PT", "pt-PT"}, {"pt_BR", "pt-BR"},
      {"PT-br-x", "pt-BR"}, {"de-CH", "de"},              {"ja_JP", "ja"},  {"HU", "hu"},
      {"zh-CN", "en"},      {"english", "en"},            {"", "en"},       {"ptx", "en"},
      {"nl-BE", "nl"},      {"  fr  ", "fr"},
  };
  for (const Case& c : cases) {
    // All rows share one assertion, so the trace is what tells which input failed.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Normalize(c.in), c.want);
  }
}

// "sv-SE" gives "en-GB" although a Swedish format exists, because the tag is first reduced to an
// interface language.
TEST(DefaultFormattingTag, Table) {
  const Case cases[] = {
      {"de-AT", "de-DE"}, {"fr-CA", "fr-FR"}, {"en", "en-GB"},   {"en-GB", "en-GB"},
      {"en-US", "en-US"}, {"sv-SE", "en-GB"}, {"pt", "pt-PT"},   {"pt-BR", "pt-BR"},
      {"ja", "ja-JP"},    {"hu", "hu-HU"},    {"it-CH", "it-IT"}, {"nl", "nl-NL"},
      {"es-MX", "es-ES"}, {"", "en-GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DefaultFormattingTag(c.in), c.want);
  }
}

TEST(Get, PrefersExactFormattingTag) {
  Locale at = Get("de-AT");
  EXPECT_EQ(at.Tag, "de-AT");
  EXPECT_EQ(at.Name, "Deutsch (Österreich)");
  EXPECT_EQ(at.NativeName, "Deutsch (Österreich)");
  EXPECT_EQ(at.MonthNames[2], "März");
  EXPECT_EQ(at.Message("page.footer"), "Seite {{page.number}} von {{page.count}}");

  // The formatting lookup is case-sensitive, so "de-at" misses it and normalises to the interface
  // record "de".
  Locale lower = Get("de-at");
  EXPECT_EQ(lower.Tag, "de");
  EXPECT_EQ(lower.Name, "German");
  EXPECT_EQ(lower.NativeName, "Deutsch");

  // Lower case costs this tag its US formats: it misses the formatting key, and its normalised
  // form "en-US" is no interface key, so the British record answers.
  Locale enus = Get("en-us");
  EXPECT_EQ(enus.Tag, "en");
  EXPECT_EQ(enus.DateShort, "dd/MM/yyyy");
  EXPECT_EQ(enus.CurrencySymbol, "£");

  EXPECT_EQ(Get("en-US").DateShort, "MM/dd/yyyy");
  EXPECT_EQ(Get("sv").Tag, "en");
  EXPECT_EQ(Get("xx-YY").Tag, "en");
}

TEST(Get, FormattingLocaleFields) {
  Locale sv = Get("sv-SE");
  EXPECT_EQ(sv.Tag, "sv-SE");
  EXPECT_EQ(sv.GroupSep, "\u00a0");
  EXPECT_EQ(sv.MonthNames[7], "augusti");
  EXPECT_EQ(sv.messages, nullptr);
  EXPECT_EQ(sv.Message("page.footer"), "Page {{page.number}} of {{page.count}}");

  Locale in = Get("en-IN");
  EXPECT_EQ(in.GroupSecondary, 2);
  EXPECT_EQ(in.CurrencySymbol, "₹");

  Locale ch = Get("fr-CH");
  EXPECT_EQ(ch.CurrencyDecimalSep, ".");
  EXPECT_EQ(ch.GroupSep, "\u202f");
  EXPECT_EQ(ch.DateShort, "dd.MM.yyyy");
  EXPECT_EQ(Get("fr-FR").CurrencyDecimalSep, "");

  // es-CL matters most here, since its base record has two digits.
  for (const char* tag : {"es-CL", "ja-JP", "hu-HU"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(Get(tag).CurrencyDigits, 0);
  }
  EXPECT_EQ(Get("de-CH").CurrencyDigits, 2);
  EXPECT_EQ(Get("de-CH").GroupSep, "’");
  // Portuguese rows take their own interface locale as base.
  EXPECT_EQ(Get("pt-BR").Message("font.missing"),
            "%q não foi encontrada; uma fonte padrão foi usada");
  EXPECT_EQ(Get("pt-PT").Message("font.missing"),
            "%q não foi encontrado; foi utilizado um tipo de letra predefinido");
  EXPECT_EQ(Get("ja-JP").NativeName, "日本語 (日本)");
  EXPECT_EQ(Get("ja-JP").Name, "日本語 (日本)");
}

TEST(Formatting, TableShape) {
  const auto& tags = FormattingTags();
  // Fatal on failure, because front() and back() need a non-empty vector.
  ASSERT_EQ(tags.size(), 31u);
  EXPECT_EQ(tags.front(), "en-US");
  EXPECT_EQ(tags.back(), "cs-CZ");
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    auto l = Formatting(tag);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->Tag, tag);
    EXPECT_EQ(l->Name, l->NativeName);
    // December and the first abbreviation stand in for both arrays: they are empty if setMonths
    // found no row for the language.
    EXPECT_FALSE(l->MonthNames[11].empty());
    EXPECT_FALSE(l->MonthAbbr[0].empty());
  }
  EXPECT_FALSE(Formatting("de").has_value());
}

TEST(Message, Fallbacks) {
  EXPECT_EQ(Get("ja").Message("page.header"), "{{template.name}}");
  // Hungarian puts the page count first, so the placeholders must be found by name, not by
  // position.
  EXPECT_EQ(Get("hu").Message("page.footer"), "{{page.count}} oldalból {{page.number}}. oldal");
  EXPECT_EQ(Get("sv-SE").Message("document.untitled"), "Untitled Document");
  EXPECT_EQ(Get("de").Message("no.such.key"), "no.such.key");
  // Every interface catalogue holds the nine keys.
  for (const std::string& tag : SupportedTags()) {
    SCOPED_TRACE(tag);
    Locale l = Get(tag);
    // "en-US" passes too: Get finds its formatting record, which shares the catalogue of "en". The
    // check is fatal because the next line dereferences the pointer.
    ASSERT_NE(l.messages, nullptr);
    EXPECT_EQ(l.messages->size(), 9u);
  }
}

TEST(IsSupported, ExactTagsOnly) {
  EXPECT_TRUE(IsSupported("en-US"));
  EXPECT_TRUE(IsSupported("pt-BR"));
  // "en-GB" is a formatting tag only; as an interface language it is written "en".
  EXPECT_FALSE(IsSupported("en-GB"));
  EXPECT_FALSE(IsSupported("EN"));
  EXPECT_FALSE(IsSupported("pt"));
  EXPECT_TRUE(IsFormattingSupported("cs-CZ"));
  EXPECT_FALSE(IsFormattingSupported("cs"));
  EXPECT_FALSE(IsFormattingSupported("en"));
  EXPECT_FALSE(IsFormattingSupported("en-gb"));
  EXPECT_FALSE(IsFormattingSupported(""));
}

}  // namespace
}  // namespace folivant::i18n
