// sequences.json as the numbering store opens it: definitions read,
// validated and kept (a file that is not an array of definitions is moved
// aside). What the store lists is written back and must open again, not as
// a corrupt file, to the same definitions.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sequence/sequence.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sequence::ParseDefinitionJSON(text);

  static fuzz::TempDir dir;
  const auto path = dir.Path() / "sequences.json";
  fuzz::WriteFile(path, text);
  auto opened = sequence::NewStore(path);
  if (!opened) {
    fuzz::NoPanic(opened.error());
    return 0;
  }
  const std::vector<sequence::Definition> list = opened->store->List();
  for (const sequence::Definition& d : list) (void)opened->store->Peek(d.ID);

  fuzz::WriteFile(path, sequence::DefinitionsJSON(list));
  auto again = sequence::NewStore(path);
  if (!again) fuzz::Fail("written sequences do not open", again.error().Message());
  if (again->notice) fuzz::Fail("written sequences read as corrupt", again->notice->Message());
  if (again->store->List() != list) fuzz::Fail("sequences change when written and opened again");
  return 0;
}
