// Schema migration: every reader of templates (store loading and warm-up,
// package readers, crash recovery) runs Migrate on what it reads, so the rest
// of the program only sees schema "1.4.0".
//
// Steps, in order (a step applies when the current version is at least its
// start and below its target):
//   1.0.0 -> 1.1.0  clears packaged-font references: `fonts`,
//                   `default_font_ref` and every element style's `font_ref`
//   1.1.0 -> 1.2.0  fills an empty `format_locale` with the default
//                   formatting tag of `locale`
//   1.2.0 -> 1.3.0, 1.3.0 -> 1.4.0  no change
// An empty version is the oldest schema, "1.0.0".
//
// Thread safety: changes the record; one thread at a time per record.
#pragma once

#include "base/error.h"
#include "template/template.h"

namespace folivant::tmpl {

// Wrapped by Migrate for a record written by a newer schema; test with Is.
inline const base::Error ErrTemplateSchemaTooNew =
    base::NewSentinel("template was created by a newer version of Folivant");

// Brings the record to kCurrentSchema in place; true when the record's
// version text was not exactly "1.4.0" before. Errors: "template is
// required"; "%w: template schema %s, this build supports %s" (wrapping
// ErrTemplateSchemaTooNew); "no migration path from template schema %s to %s";
// "unsupported formatting locale %q for template schema %s". Changes made by
// the steps stay when a later check fails; the version changes only on
// success.
[[nodiscard]] base::Result<bool> Migrate(Template* t);

}  // namespace folivant::tmpl
