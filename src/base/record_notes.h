// Notes about one record's rendering, gathered on the thread that renders
// it. A batch opens a RecordNotes scope around each record; drawing code deep
// below (a text box that cuts its text, a payment code without a
// beneficiary) adds a note with NoteRecord, which lands in the innermost
// scope open on the calling thread and is dropped when none is open (a
// preview, a single export).
//
//   std::vector<base::RecordNote> notes;
//   {
//     base::RecordNotes scope(&notes);
//     render(record);          // NoteRecord("text \"name\" ...") inside
//   }
//
// A note's key keeps one note per key and scope (one warning per element
// per record); its kind, the key's text before its first "/", lets the
// caller count notes by cause ("text-cut/<element id>").
//
// Thread safety: each thread has its own scopes; a scope must end on the
// thread that opened it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folivant::base {

struct RecordNote {
  std::string key;
  std::string text;
  // The key up to its first "/".
  std::string_view kind() const { return std::string_view(key).substr(0, key.find('/')); }
};

class RecordNotes {
 public:
  explicit RecordNotes(std::vector<RecordNote>* sink);
  ~RecordNotes();
  RecordNotes(const RecordNotes&) = delete;
  RecordNotes& operator=(const RecordNotes&) = delete;

 private:
  friend void NoteRecord(std::string_view, std::string);
  friend bool NotingRecord();
  std::vector<RecordNote>* sink_;
  RecordNotes* outer_;
};

// Whether a scope is open on this thread (callers skip building a note's
// text when not).
bool NotingRecord();
// Adds the note to the innermost scope of this thread, unless a note with
// the same key is already there.
void NoteRecord(std::string_view key, std::string text);

}  // namespace folivant::base
