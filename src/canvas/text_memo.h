// Laid-out texts of one face, kept for the next layout of the same text: a
// batch lays out the same labels, headings and values on every page.
//
//   std::string key = ...;  // everything the layout depended on besides the face
//   if (std::shared_ptr<const Text> t = SharedTextMemo().Find(face, key)) return t;
//   Text t = layOut(...);
//   SharedTextMemo().Keep(face, std::move(key), t);
//
// A kept text is matched by the caller's key plus every field of the face
// that layout reads (the font object itself, its features and variations,
// size, style, variant, hinting, faux bold and italic, offsets, language,
// script, direction, millimetres per em); the fill is not part of it. Only
// a text whose every span is in the face it was laid out with can be kept;
// a face with decorations is never matched. A found text gets the caller's
// face in every span and in its font list.
//
// Kept texts hold no reference to their face or font: an entry whose font
// has gone is never handed out. Keys longer than kMaxTextMemoKey bytes are
// not kept. Once a thread's memo is a quarter full, a text is kept only the
// second time Keep is offered its key (a text a batch shows once costs no
// copy; see base::SecondSight). Each thread
// keeps texts of its own (a thread finds only what it kept); a thread's
// full memo is emptied and filled again.
//
// Thread safety: any thread; threads share no entries and never wait for
// each other. A found text is the caller's to share and is never changed:
// a copy of the kept one, or the one last found (or kept) in the same face
// object if anyone still holds it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "canvas/rich_text.h"
#include "canvas/text.h"

namespace folivant::canvas {

inline constexpr size_t kMaxTextMemoKey = 512;

class TextMemo {
 public:
  TextMemo();
  ~TextMemo();
  TextMemo(const TextMemo&) = delete;
  TextMemo& operator=(const TextMemo&) = delete;

  // Whether texts in this face can be kept at all.
  static bool Keepable(const FaceRef& face);
  // `note`, when given, receives the note kept with the text.
  std::shared_ptr<const Text> Find(const FaceRef& face, std::string_view key, std::string* note = nullptr) const;
  // Keeps the text with a note of the caller's (what else the layout
  // produced besides the text). The shared form also lets Find hand the
  // same text back while the caller holds it.
  void Keep(const FaceRef& face, std::string_view key, const Text& text, std::string_view note = {});
  void Keep(const FaceRef& face, std::string_view key, const std::shared_ptr<const Text>& text,
            std::string_view note = {});

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// The process's memo, shared by NewTextBox and the page renderer's text
// boxes (each prefixes its keys with its own name).
TextMemo& SharedTextMemo();

}  // namespace folivant::canvas
