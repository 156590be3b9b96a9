// fvdev seq: document numbering sequences on a file, from a shell.
//
//   fvdev seq --file F [--now RFC3339] OP ...
//
// OP is one of: save DEF (a definition as JSON text), get ID, list, peek ID,
// reserve ID COUNT [CONTEXT], audit ID, delete ID. Results are JSON on
// standard output. The store's notice about a corrupt file (moved aside) goes
// to standard error and the operation goes on. --now fixes the store's clock.
// The area is also reachable as "sequence".
#include <iostream>

#include "base/float_parse.h"
#include "base/json_value.h"
#include "base/rfc3339.h"
#include "fvdev.h"
#include "sequence/sequence.h"

namespace folivant {
namespace {

constexpr const char* kUsage =
    "F [--now RFC3339] OP: OP one of save DEF, get ID, list, peek ID, reserve ID COUNT "
    "[CONTEXT], audit ID, delete ID (results as JSON)";

base::Error notFound(const std::string& id) {
  return base::Errorf("%w: %q", sequence::ErrSequenceNotFound, id);
}

std::string jsonStrings(const std::vector<std::string>& texts) {
  return base::JsonCompact(base::Json(texts));
}

// args: F [--now T] OP ... (the "--file" flag itself selected this handler).
base::Status runSequence(const fvdev::Args& args, std::istream& /*in*/, std::ostream& out) {
  if (args.empty()) return base::Unexpected(fvdev::UsageError());
  const std::string file = args[0];
  std::size_t i = 1;
  std::optional<base::TimePoint> now;
  while (i + 1 < args.size() && args[i] == "--now") {
    FV_ASSIGN_OR_RETURN(now, base::ParseRFC3339(args[i + 1]));
    i += 2;
  }
  if (i >= args.size()) return base::Unexpected(fvdev::UsageError());
  const std::string op = args[i];
  const fvdev::Args rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());

  FV_ASSIGN_OR_RETURN(sequence::Opened opened, sequence::NewStore(file));
  if (opened.notice) std::cerr << opened.notice->Message() << "\n";
  sequence::Store& store = *opened.store;
  if (now) store.SetClock([t = *now] { return t; });

  if (op == "save" && rest.size() == 1) {
    FV_ASSIGN_OR_RETURN(sequence::Definition def, sequence::ParseDefinitionJSON(rest[0]));
    FV_ASSIGN_OR_RETURN(sequence::Definition saved, store.Save(std::move(def)));
    out << sequence::DefinitionJSON(saved) << "\n";
  } else if (op == "get" && rest.size() == 1) {
    auto d = store.Get(rest[0]);
    if (!d) return notFound(rest[0]);
    out << sequence::DefinitionJSON(*d) << "\n";
  } else if (op == "list" && rest.empty()) {
    out << sequence::DefinitionsJSON(store.List()) << "\n";
  } else if (op == "peek" && rest.size() == 1) {
    FV_ASSIGN_OR_RETURN(std::string text, store.Peek(rest[0]));
    out << base::JsonCompact(base::Json(text)) << "\n";
  } else if (op == "reserve" && (rest.size() == 2 || rest.size() == 3)) {
    auto count = base::ParseInt(rest[1]);
    if (!count) return base::Errorf("invalid count %q", rest[1]);
    FV_ASSIGN_OR_RETURN(std::vector<std::string> texts,
                        store.Reserve(rest[0], *count, rest.size() == 3 ? rest[2] : ""));
    out << jsonStrings(texts) << "\n";
  } else if (op == "audit" && rest.size() == 1) {
    FV_ASSIGN_OR_RETURN(std::vector<sequence::AuditEntry> audit, store.Audit(rest[0]));
    out << sequence::AuditJSON(audit) << "\n";
  } else if (op == "delete" && rest.size() == 1) {
    FV_TRY(store.Delete(rest[0]));
    base::Json o = base::Json::object();
    o["deleted"] = rest[0];
    out << base::JsonCompact(o) << "\n";
  } else {
    return base::Unexpected(fvdev::UsageError());
  }
  return base::Ok();
}

// The operation is named by its first flag, so `fvdev seq --file F ...`
// reads as one command line.
const fvdev::Registrar kSeq("seq", "--file", kUsage, &runSequence);
const fvdev::Registrar kSequence("sequence", "--file", kUsage, &runSequence);

}  // namespace
}  // namespace folivant
