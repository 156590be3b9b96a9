// The message catalogues of the ten interface languages. Every catalogue has
// the same nine keys; English is also the fallback of every other.
// "%q" marks where a font family name is inserted in double quotes.
#include <array>
#include <string_view>

#include "i18n/locale_tables_p.h"

namespace folivant::i18n::internal {
namespace {

// Keys in the order of the rows below (page.header is the same everywhere).
constexpr std::array<std::string_view, 8> kKeys = {
    "page.footer",          "dialog.filter.templates", "dialog.filter.templatesJSON",
    "dialog.filter.pdf",    "font.substituted",        "font.missing",
    "font.unverified",      "document.untitled",
};

// The texts carry no keys of their own: position i here belongs to kKeys[i]. A row with fewer than
// eight texts still compiles and leaves the last ones empty, while a ninth is a compile error. A
// new key therefore needs a new entry in kKeys, both array sizes raised, and a text at the same
// position in every row.
struct Row {
  std::string_view tag;
  std::array<std::string_view, 8> texts;
};

// In font.substituted the first "%q" is the family that is not installed and the second the one
// used instead. The two marks look alike, so each translation has to keep that order. The page
// placeholders are named and may change places, as in the Japanese and Hungarian footers, where
// page.count comes first. Neighbouring literals without a comma between them join into one text,
// as at the end of the pt-PT font.unverified text; a comma lost by accident would move every later
// text of that row one key forward.
constexpr Row kRows[] = {
    {"en",
     {"Page {{page.number}} of {{page.count}}", "Folivant Templates", "Folivant JSON Templates",
      "PDF Documents", "%q is not installed; %q was used instead",
      "%q could not be found; a default typeface was used",
      "no font file named %q was found; the system font matcher chose a substitute",
      "Untitled Document"}},
    {"de",
     {"Seite {{page.number}} von {{page.count}}", "Folivant-Vorlagen", "Folivant-JSON-Vorlagen",
      "PDF-Dokumente", "%q ist nicht installiert; %q wurde stattdessen verwendet",
      "%q wurde nicht gefunden; es wurde eine Standardschrift verwendet",
      "keine Schriftdatei mit dem Namen %q gefunden; das System hat einen Ersatz gewählt",
      "Unbenanntes Dokument"}},
    {"fr",
     {"Page {{page.number}} sur {{page.count}}", "Modèles Folivant", "Modèles JSON Folivant",
      "Documents PDF", "%q n'est pas installée ; %q a été utilisée à la place",
      "%q est introuvable ; une police par défaut a été utilisée",
      "aucun fichier de police nommé %q n'a été trouvé ; le système a choisi un substitut",
      "Document sans titre"}},
    {"nl",
     {"Pagina {{page.number}} van {{page.count}}", "Folivant-sjablonen", "Folivant JSON-sjablonen",
      "PDF-documenten", "%q is niet geïnstalleerd; %q is in plaats daarvan gebruikt",
      "%q kon niet worden gevonden; er is een standaardlettertype gebruikt",
      "geen lettertypebestand met de naam %q gevonden; het systeem koos een vervanging",
      "Naamloos document"}},
    {"es",
     {"Página {{page.number}} de {{page.count}}", "Plantillas de Folivant",
      "Plantillas JSON de Folivant", "Documentos PDF",
      "%q no está instalada; se utilizó %q en su lugar",
      "no se encontró %q; se utilizó una tipografía predeterminada",
      "no se encontró ningún archivo de fuente llamado %q; el sistema eligió un sustituto",
      "Documento sin título"}},
    {"ja",
     {"{{page.count}}ページ中{{page.number}}ページ", "Folivant テンプレート",
      "Folivant JSON テンプレート", "PDF 文書",
      "%q がインストールされていないため、%q を使用しました",
      "%q が見つからないため、既定のフォントを使用しました",
      "%q というフォントファイルが見つからず、システムが代替フォントを選択しました",
      "無題の文書"}},
    {"it",
     {"Pagina {{page.number}} di {{page.count}}", "Modelli Folivant", "Modelli JSON Folivant",
      "Documenti PDF", "%q non è installato; è stato usato %q al suo posto",
      "%q non è stato trovato; è stato usato un carattere predefinito",
      "nessun file di caratteri denominato %q è stato trovato; il sistema ha scelto un sostituto",
      "Documento senza titolo"}},
    {"hu",
     {"{{page.count}} oldalból {{page.number}}. oldal", "Folivant-sablonok",
      "Folivant JSON-sablonok", "PDF-dokumentumok",
      "%q nincs telepítve; helyette a(z) %q lett használva",
      "%q nem található; az alapértelmezett betűtípus lett használva",
      "nem található %q nevű betűtípusfájl; a rendszer helyettesítőt választott",
      "Névtelen dokumentum"}},
    {"pt-PT",
     {"Página {{page.number}} de {{page.count}}", "Modelos Folivant", "Modelos JSON Folivant",
      "Documentos PDF", "%q não está instalado; foi utilizado %q em alternativa",
      "%q não foi encontrado; foi utilizado um tipo de letra predefinido",
      "não foi encontrado nenhum ficheiro de tipo de letra chamado %q; o sistema escolheu uma "
      "alternativa",
      "Documento sem título"}},
    {"pt-BR",
     {"Página {{page.number}} de {{page.count}}", "Modelos do Folivant",
      "Modelos JSON do Folivant", "Documentos PDF", "%q não está instalada; %q foi usada no lugar",
      "%q não foi encontrada; uma fonte padrão foi usada",
      "nenhum arquivo de fonte chamado %q foi encontrado; o sistema escolheu uma substituta",
      "Documento sem título"}},
};

}  // namespace

// Builds a new map on each call by pairing kKeys with the texts of each row. The views in the
// tables point at string literals, and the map gets std::string copies of them.
CatalogueMap buildCatalogues() {
  CatalogueMap out;
  for (const Row& row : kRows) {
    Catalogue c;
    // This key has no column in the rows because its text is a placeholder without words to
    // translate. Together with the eight keys of kKeys it makes the nine of each catalogue.
    c.emplace("page.header", "{{template.name}}");
    // The index ties the two arrays together: for i = 4 the key "font.substituted" gets the fifth
    // text of the row.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      c.emplace(std::string(kKeys[i]), std::string(row.texts[i]));
    }
    // The catalogue is moved into a shared pointer to const, so several holders can share one
    // catalogue and none can change it through that pointer. The moved-from c is not used again,
    // as each row starts with a new one.
    out.emplace(std::string(row.tag), std::make_shared<const Catalogue>(std::move(c)));
  }
  return out;
}

}  // namespace folivant::i18n::internal
