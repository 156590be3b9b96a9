// The template font check: every family a template asks for, checked before
// export, with the uses of each family that would not render as requested.
#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "fontpkg/normalize.h"
#include "pdf/render/fonts.h"
#include "template/template.h"

namespace folivant::pdf {

namespace {

// The element types whose fonts can block an export; an image with a font family set, for
// instance, is looked at only by the portable check.
bool countsForExport(const models::Element& e) {
  return e.Type == models::kElementText || e.Type == models::kElementTable || e.Type == models::kElementChart;
}

// The records by requested name; "missing" wins over "substituted", and every
// use any step reported is kept, in order.
class Findings {
 public:
  // Merges a record into the one already held under the same Requested name. The uses come in a
  // separate argument, and whatever the record itself carries in AffectedElements is dropped or
  // ignored, so that a use is not listed twice.
  void add(FontSubstitution record, const std::vector<FontUsage>& uses) {
    auto it = byName_.find(record.Requested);
    if (it == byName_.end()) {
      record.AffectedElements.clear();
      // std::pair builds its key before its value, so Requested is copied before the record is
      // moved from.
      it = byName_.emplace(record.Requested, std::move(record)).first;
    } else if (record.Level == kFontMissing && it->second.Level != kFontMissing) {
      // Only the descriptive fields are replaced, which keeps the uses gathered under the weaker
      // record. When both records are missing the first message stays, so an exact-font message
      // outlives a later one from the look-up by name.
      it->second.Requested = record.Requested;
      it->second.Resolved = record.Resolved;
      it->second.Level = record.Level;
      it->second.Message = record.Message;
    }
    auto& affected = it->second.AffectedElements;
    affected.insert(affected.end(), uses.begin(), uses.end());
  }
  // Callable on an rvalue only, since it moves the records out and leaves the map with emptied
  // ones.
  std::vector<FontSubstitution> sorted() && {
    std::vector<FontSubstitution> out;
    out.reserve(byName_.size());
    for (auto& [name, rec] : byName_) out.push_back(std::move(rec));  // std::map: byte order
    return out;
  }

 private:
  // Keyed by the exact spelling, so "Arial" and "arial" are two records, and upper case sorts
  // before lower case.
  std::map<std::string, FontSubstitution> byName_;
};

// Leaves Resolved and the uses empty; callers hand the uses to Findings::add.
FontSubstitution missingRecord(std::string requested, std::string message) {
  return FontSubstitution{std::move(requested), "", std::string(kFontMissing), std::move(message), {}};
}

}  // namespace

std::vector<FontSubstitution> FontFamilies::CheckTemplateFonts(const tmpl::Template* t) { return checkTemplateFonts(t, false); }

std::vector<FontSubstitution> FontFamilies::CheckPortableTemplateFonts(const tmpl::Template* t) {
  return checkTemplateFonts(t, true);
}

// Works in three steps: walk the pages collecting uses by family, settle the default family, then
// look each collected name up once. Exact font references are settled during the walk and do not
// reach the look-up by name unless they are bound to another family. The portable mode also counts
// the default font, hidden elements and other element types.
std::vector<FontSubstitution> FontFamilies::checkTemplateFonts(const tmpl::Template* t, bool portable) {
  if (t == nullptr) return {};
  const fontpkg::BundlePtr& bundle = t->FontBundle();
  std::map<std::string, std::vector<FontUsage>> usesByFamily;
  std::vector<std::string> families;  // in order of first use
  Findings findings;
  std::vector<FontUsage> defaultUses;
  // Makes the default family count even for a template without pages.
  if (portable) defaultUses.push_back({0, "", "Template default font"});

  // The map groups the uses while families remembers the order of first use, so a name used by ten
  // elements is still looked up once.
  const auto addFamilyUse = [&](const std::string& family, FontUsage use) {
    auto [it, inserted] = usesByFamily.try_emplace(family);
    if (inserted) families.push_back(family);
    it->second.push_back(std::move(use));
  };

  const models::HeaderFooterSettings& hf = t->Settings.HeaderFooter;
  for (size_t p = 0; p < t->Pages.size(); ++p) {
    const int64_t pageIndex = static_cast<int64_t>(p);
    // Recorded once per page, so an enabled footer on a two-page template gives two uses of the
    // default family. Content that is blank after trimming gives none.
    if (hf.Header.Enabled && !base::TrimASCIISpace(hf.Header.Content).empty()) defaultUses.push_back({pageIndex, "", "Page header"});
    if (hf.Footer.Enabled && !base::TrimASCIISpace(hf.Footer.Content).empty()) defaultUses.push_back({pageIndex, "", "Page footer"});
    for (const models::Element& e : t->Pages[p].Elements) {
      if (!portable && !(e.Visible && countsForExport(e))) continue;
      const std::string family(base::TrimASCIISpace(e.Style.FontFamily));
      // Visible letter-spaced text counts as a use of the default family on top of its own. This
      // stands before the FontRef branch, so it holds for text with an exact font too.
      if (!family.empty() && e.Visible && e.Type == models::kElementText && e.Style.LetterSpace != 0) {
        defaultUses.push_back({pageIndex, e.ID, e.Name});
      }
      if (family.empty()) {
        // The test is repeated because the portable mode lets hidden and non-text elements get
        // this far; without a family they ask for nothing.
        if (e.Visible && countsForExport(e)) defaultUses.push_back({pageIndex, e.ID, e.Name});
        continue;
      }
      const FontUsage use{pageIndex, e.ID, e.Name};
      if (!e.Style.FontRef.empty()) {
        const std::string& ref = e.Style.FontRef;
        std::optional<fontpkg::Binding> binding;
        if (const fontpkg::Binding* b = bundle ? bundle->FindBinding(ref) : nullptr) {
          binding = *b;
        } else {
          // The template's own list can still tell which family a reference was meant for when the
          // bundle does not have it.
          for (const fontpkg::Binding& b2 : t->Fonts) {
            if (b2.ref == ref) {
              binding = b2;
              break;
            }
          }
        }
        // A reference bound to another family does not apply to the family now set on the element,
        // which is then looked up by name. With no binding at all this is false, so the unknown
        // reference is reported as missing.
        const bool otherFamily =
            binding && fontpkg::NormalizeName(binding->requested) != fontpkg::NormalizeName(family);
        if (!otherFamily) {
          // A binding alone is not enough: the face must also load from the bundle. A load that
          // succeeds stays in the family cache. A failure is reported even if a font of that name
          // is installed.
          if (binding && bundle && packagedFontFamily(bundle, ref)) continue;
          findings.add(missingRecord(family, base::Sprintf("the exact font %q is unavailable; reopen its source "
                                                           "document or choose another font",
                                                           family)),
                       {use});
          continue;
        }
      }
      addFamilyUse(family, use);
    }
  }

  // Without a use of the default family its reference is not checked, so a stale DefaultFontRef is
  // harmless to a template that sets a font everywhere.
  if (!defaultUses.empty()) {
    const std::string defaultFamily = tmpl::DefaultFontFamilyForLocale(t->Locale);
    if (!t->DefaultFontRef.empty()) {
      const fontpkg::Binding* b = bundle ? bundle->FindBinding(t->DefaultFontRef) : nullptr;
      // The reference counts only while it is bound to the default family of the template's
      // current locale. Here, unlike for elements, a binding to another family is reported as
      // missing and not looked up by name.
      if (b == nullptr || fontpkg::NormalizeName(b->requested) != fontpkg::NormalizeName(defaultFamily)) {
        findings.add(missingRecord(defaultFamily, base::Sprintf("the exact default font %q is unavailable; reopen "
                                                                "the source document or choose another font",
                                                                defaultFamily)),
                     defaultUses);
      } else if (!packagedFontFamily(bundle, t->DefaultFontRef)) {
        findings.add(missingRecord(defaultFamily,
                                   base::Sprintf("the exact default font %q could not be loaded; reopen the "
                                                 "source document",
                                                 defaultFamily)),
                     defaultUses);
      }
    } else {
      // Elements may have named the same family themselves; their uses then come first in its
      // list.
      for (FontUsage& u : defaultUses) addFamilyUse(defaultFamily, std::move(u));
    }
  }

  for (const std::string& family : families) {
    // Called before mu_ is taken below, because GetFontFamily locks mu_ itself and a
    // std::shared_mutex must not be locked twice by one thread. It also fills subs_, which is read
    // next.
    const bool ok = GetFontFamily(family).has_value();
    std::optional<FontSubstitution> recorded;
    {
      std::shared_lock lock(mu_);
      if (auto it = subs_.find(family); it != subs_.end()) recorded = it->second;
    }
    if (!ok) {
      // The resolver's own record is preferred for its message; the general text serves when it
      // left none.
      FontSubstitution rec = recorded ? *recorded
                                      : missingRecord(family, base::Sprintf("%q could not be found; a default "
                                                                            "typeface was used",
                                                                            family));
      // Findings merges by Requested, so the name is set to the template's spelling to meet any
      // exact-font record for the same family.
      rec.Requested = family;
      findings.add(std::move(rec), usesByFamily[family]);
    } else if (recorded) {
      // The family loaded, but as a replacement. A family that loaded with no record renders as
      // requested and adds nothing.
      FontSubstitution rec = *recorded;
      rec.Requested = family;
      findings.add(std::move(rec), usesByFamily[family]);
    }
  }
  return std::move(findings).sorted();
}

base::Status FontFamilies::ValidateExportFonts(const tmpl::Template& t) {
  ExportFontError err;
  // Uses the export mode, so hidden elements cannot block. All missing families are gathered
  // before failing, so the error names them together.
  for (FontSubstitution& s : checkTemplateFonts(&t, false)) {
    if (s.Level == kFontMissing) err.Warnings.push_back(std::move(s));
  }
  if (err.Warnings.empty()) return base::Ok();
  return base::Unexpected(base::MakeTyped(std::move(err)));
}

namespace {

base::Json fontSubstitutionToJson(const FontSubstitution& s) {
  base::Json j = base::Json::object();
  j["requested"] = s.Requested;
  j["resolved"] = s.Resolved;
  j["level"] = s.Level;
  j["message"] = s.Message;
  // The key is left out when there are no uses, so readers must not expect an empty array.
  if (!s.AffectedElements.empty()) {
    base::Json uses = base::Json::array();
    for (const FontUsage& u : s.AffectedElements) {
      uses.push_back(base::Json{{"pageIndex", u.PageIndex}, {"elementId", u.ElementID}, {"elementName", u.ElementName}});
    }
    j["affectedElements"] = std::move(uses);
  }
  return j;
}

}  // namespace

std::string FontSubstitutionJSON(const FontSubstitution& s) { return base::JsonCompact(fontSubstitutionToJson(s)); }

base::Json FontSubstitutionsToJson(const std::vector<FontSubstitution>& list) {
  base::Json out = base::Json::array();
  for (const FontSubstitution& s : list) out.push_back(fontSubstitutionToJson(s));
  return out;
}

std::string FontSubstitutionsJSON(const std::vector<FontSubstitution>& list) {
  return base::JsonCompact(FontSubstitutionsToJson(list));
}

}  // namespace folivant::pdf
