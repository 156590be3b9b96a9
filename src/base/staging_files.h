// The staging files of one operation: files made exclusively, with random
// names from patterns (".folivant-render-*.pdf"), in the folder of the file
// the operation will finish, and removed on every way out but the one that
// puts the finished file in place. One owner for all of them, so a step that
// stages a file never has to remember to remove it, and a caller that must
// stop early (an interrupted run) can remove everything staged at once.
//
//   StagingFiles staging(target.parent_path());
//   FV_ASSIGN_OR_RETURN(CreatedFile f, staging.create(".folivant-render-*.pdf"));
//   ... write f.fd, close it ...
//   if (::rename(f.path.c_str(), target.c_str()) == 0) staging.keep(f.path);
//
// Thread safety: one thread at a time; removeAll may also be called by the
// owner's thread while others only read the files. Every file staged by any
// object is also known process-wide, so a process that gives up on threads
// still writing (an interrupted run whose workers are stuck) can remove them
// all before it exits: see AbandonStagedFiles.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"

namespace folivant::base {

class StagingFiles {
 public:
  explicit StagingFiles(std::filesystem::path dir);
  // Removes every file still staged, the last made first.
  ~StagingFiles();
  StagingFiles(const StagingFiles&) = delete;
  StagingFiles& operator=(const StagingFiles&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // A new staging file in the folder (mode 0600), still open: the caller
  // closes the descriptor.
  [[nodiscard]] Result<CreatedFile> create(std::string_view pattern);
  // A new staging file, created and closed at once; a failure to close
  // removes it again.
  [[nodiscard]] Result<std::filesystem::path> createClosed(std::string_view pattern);
  // Removes one staged file now.
  void remove(const std::filesystem::path& p);
  // The file is no longer staged (it was renamed into place, or is kept for
  // the caller to find): it is left where it is.
  void keep(const std::filesystem::path& p);
  // Removes every file still staged now.
  void removeAll();
  // The files staged now, in the order they were made.
  const std::vector<std::filesystem::path>& staged() const { return made_; }

 private:
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> made_;
};

// A temporary folder an operation fills and removes itself (the parts of a
// merge): while registered, AbandonStagedFiles removes it with all it holds.
void RegisterStagingFolder(const std::filesystem::path& dir);
void UnregisterStagingFolder(const std::filesystem::path& dir);

// Removes every file any live StagingFiles holds, and every registered
// folder, from any thread, and makes
// every later create fail: for a process about to exit without waiting for
// the threads that staged them. Returns how many files (outside the
// folders) were removed. A file
// renamed into place before the call is complete and stays; one renamed
// after it finds its staged file gone and fails.
std::size_t AbandonStagedFiles();

// Puts a finished staged file in place: renames `staged` over `target`,
// unless the process is giving up (AbandonStagedFiles was called), when the
// staged file is removed and the error "the process is giving up: <target>
// not written" comes back. The rename runs without the process-wide lock,
// and a give-up racing it decides by the staged name: gone, the target was
// put in place. The caller still calls keep() on its StagingFiles.
[[nodiscard]] Status PublishStaged(const std::filesystem::path& staged, const std::filesystem::path& target);

// From now on, the targets PublishStaged puts in place are noted, for a
// process that must say what it left on disk when it gives up.
void NotePublishedFiles();
// The targets put in place since NotePublishedFiles, in order (with those a
// give-up found renamed while it ran).
std::vector<std::filesystem::path> PublishedFiles();

}  // namespace folivant::base
