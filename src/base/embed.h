// Read-only file trees built into the executable.
//
// A CMake call `folivant_embed(NAME DIR PREFIX)` turns a folder into a linked
// object (assembler .incbin, so multi-megabyte files cost no compile time)
// and registers it under PREFIX (e.g. "previewdata"). A module that needs the
// tree links the target folivant_embed_NAME. Paths use '/' and no leading
// slash: "previewdata/en.json".
//
// Thread safety: immutable; share freely.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folivant::base::embed {

// The bytes of an embedded file, or nullopt when there is none. The bytes
// live as long as the program, 16-byte aligned, and a NUL byte (not part of
// the span) follows them, so a text file's data is also a C string.
std::optional<std::span<const uint8_t>> ReadFile(std::string_view path);
// The same bytes as text.
std::optional<std::string_view> ReadText(std::string_view path);
// The names (not paths) of the entries directly in a folder, sorted; folders
// end with '/'. Empty when the folder does not exist.
std::vector<std::string> ListDir(std::string_view dir);

// Used by the generated registration code (the table layout the generated
// assembler writes: three 64-bit words per file). A path registered twice
// keeps its first file.
struct EmbeddedFile {
  const char* path;
  const uint8_t* data;
  uint64_t size;
};
void RegisterTree(const EmbeddedFile* files, std::size_t count);

}  // namespace folivant::base::embed
