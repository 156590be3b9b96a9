// One language's hyphenation dictionary: the pattern trie, the hyphen
// minimums and the whole-word exceptions, and the Liang word division over
// them. Internal to the hyphenation module (hyphenation.h is the public face);
// tests use it to load pattern texts of their own.
//
// Thread safety: a dictionary is immutable once loaded; share freely.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folivant::hyphenation {

class dictionary {
 public:
  // Builds a dictionary from a pattern file's JSON text ("leftMin",
  // "rightMin", "patterns" separated by white space, "exceptions" written with
  // "-" at each break). Malformed text is a fault (base::Fault) naming `label`:
  // the pattern files are part of the program.
  static std::shared_ptr<const dictionary> load(std::string_view json, std::string_view label);

  // The word with U+00AD written before each break position (see
  // hyphenation.h for the rules); unchanged when it has none.
  std::string word(std::u32string_view w) const;

  int left() const { return left_; }
  int right() const { return right_; }
  std::size_t patternCount() const { return patterns_; }
  std::size_t exceptionCount() const { return exceptions_.size(); }

 private:
  // The trie: node 0 is the root; an edge is (node, code point) -> node.
  uint32_t child(uint32_t node, char32_t c) const;
  uint32_t addChild(uint32_t node, char32_t c);

  static constexpr uint32_t kNone = UINT32_MAX;
  std::unordered_map<uint64_t, uint32_t> edges_;
  std::vector<std::vector<uint8_t>> weights_;  // per node; empty when no pattern ends there
  std::map<std::u32string, std::vector<std::size_t>, std::less<>> exceptions_;
  int left_ = 0;
  int right_ = 0;
  std::size_t patterns_ = 0;
};

// True for a letter or a mark (general categories L and M): the code points
// a word to divide is made of.
bool isWordRune(char32_t c);

// The run-once dictionary of a supported language code; built on first use,
// then shared. A loading fault is raised again for every later request.
const dictionary& dictionaryFor(std::string_view code);

}  // namespace folivant::hyphenation
