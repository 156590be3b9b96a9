/*
 * Chains the open scopes of a thread into a stack through their outer_ pointers, so scopes must
 * close in reverse order of opening.
 */
#include "base/record_notes.h"

#include <algorithm>

namespace folivant::base {
namespace {
thread_local RecordNotes* gInnermost = nullptr;
}  // namespace

RecordNotes::RecordNotes(std::vector<RecordNote>* sink) : sink_(sink), outer_(gInnermost) { gInnermost = this; }

RecordNotes::~RecordNotes() { gInnermost = outer_; }

bool NotingRecord() { return gInnermost != nullptr && gInnermost->sink_ != nullptr; }

void NoteRecord(std::string_view key, std::string text) {
  RecordNotes* scope = gInnermost;
  // An inner scope with a null sink drops its notes even when an outer scope has one.
  if (scope == nullptr || scope->sink_ == nullptr) return;
  std::vector<RecordNote>& sink = *scope->sink_;
  if (std::any_of(sink.begin(), sink.end(), [&](const RecordNote& n) { return n.key == key; })) return;
  sink.push_back(RecordNote{std::string(key), std::move(text)});
}

}  // namespace folivant::base
