// The files of one table (row file, index file, blob file) written as one
// atomic batch, so a crash never leaves a row without its index entries or
// an index entry without its row.
//
// A group batch spanning several files runs in three steps: every file's
// journal (format 2: tagged with a fresh group id and the commit mark's path)
// is written and flushed; then every file's batch; then the commit mark, a
// small file beside the first file holding the group id, is written (and
// flushed with the batch). Only then are the journals ended (their magic
// blanked). The mark stays,
// open, for the next batch to overwrite: it names a finished group, whose id
// no later journal carries, so it commits nothing more. That spares a create,
// a delete and their directory updates per change, as the kept journals do.
// A journal's end is not forced to disk, so before a batch overwrites the
// mark, the files it leaves alone have their earlier ends forced. Closing a
// private group (exclusive, temporary or in memory) deletes the mark unless
// a journal outlived its batch; a shared file's stays, as its blanked journal
// does, since another session may be between the write of its mark and the
// end of its journals.
// Each file decides its recovery alone from its own journal and the mark:
// an intact grouped journal rolls the file back unless its final header is on
// disk and the mark holds the group's id. A journal that fails its digest was
// torn before any file of the batch was touched. So every file of the group
// ends as before the batch, or every file as after it. A batch that changes a
// single file of the group is written as that file alone would write it.
//
// Commit mark (the first file's path + "-commit"):
//   0  8   magic "ZNTCMIT" followed by the format number 1
//   8  16  the group id
//   24 16  MD5 of the 24 bytes before it
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/zntcrypto.h"
#include "storage/zntfilemgr.h"
#include "storage/zntstoremgr.h"

namespace znt {

// True when `path` holds a whole commit mark of group `id`.
bool ZNTCommitMarkHolds(TZNTFileManager& files, const std::string& path,
                        const TZNTDigest::TValue& id);

// The table files of one table, whose writes become one batch. Every
// WriteChanges of a member (its own, cache pressure, closing) writes the
// whole group. The members belong to the caller, must outlive the group and
// should be used in the same mode; opening and creating them stays with the
// caller. Not thread-safe, like its members.
//
// Invariants (checked by CheckInvariants, beyond those of the members):
//  1. every member names this group as its group, and none appears twice;
//  2. between calls no member holds a journal of an unfinished batch.
class TZNTTableFileGroup {
 public:
  // Joins `members` (in the order batches write them); none may be in a
  // group already.
  explicit TZNTTableFileGroup(std::vector<TZNTTableFileManager*> members);
  // The members leave the group and are used alone again.
  ~TZNTTableFileGroup();
  TZNTTableFileGroup(const TZNTTableFileGroup&) = delete;
  TZNTTableFileGroup& operator=(const TZNTTableFileGroup&) = delete;

  size_t Count() const noexcept { return members_.size(); }
  TZNTTableFileManager& Member(size_t i) const { return *members_[i]; }

  // Writes the pending changes of every open member as one atomic batch, and
  // with `flush` forces them to disk. Does nothing when nothing changed. On
  // failure every member is rolled back, the changes are discarded and the
  // error passes.
  void WriteChanges(bool flush);
  // BeginOperation on every open member; true when any dropped its cache.
  bool BeginOperation();
  // Brackets one change in exclusive mode: while it lasts no member writes
  // back because its cache is full, so a change reaches the disk whole or
  // not at all. EndChange writes the group's changes (forced to disk with
  // `flush`) when a member's cache outgrew its limit meanwhile; on failure
  // the error passes as WriteChanges raises it. CancelChange only ends the
  // bracket (the change failed and its caller discards it).
  void BeginChange() noexcept;
  void EndChange(bool flush);
  void CancelChange() noexcept;
  // Enters transaction mode on every open member (writing pending changes
  // first as one batch); on failure none is left in it.
  void BeginTransaction();
  // Writes every member's transaction as one batch and restores the modes,
  // also when the write fails.
  void CommitTransaction(bool flush);
  // Discards every member's transaction; the first error passes once all
  // have been rolled back.
  void RollbackTransaction();
  // Writes pending changes as one batch and closes every member, even when
  // the write fails; the first error passes.
  void Close();
  // Lets go of the kept commit mark; a member calls it as it closes, so that
  // no handle outlives the files (the file manager refuses to delete an open
  // file).
  void ReleaseMark() noexcept { mark_.Close(); }

  // Block bytes written by all members.
  uint64_t WriteBytes() const noexcept;

  // Describes the first broken invariant of the group or a member; empty
  // when all hold.
  std::string VerifyInvariants();
  // Asserts VerifyInvariants(); does nothing in a release build.
  void CheckInvariants();

 private:
  // Writes the mark of group `id` at `path` through the kept stream.
  void WriteMark(const std::string& path, const TZNTDigest::TValue& id, bool flush);

  std::vector<TZNTTableFileManager*> members_;
  // The commit mark written last, kept open between batches, and the path
  // of the last one made.
  TZNTFileStream mark_;
  std::string mark_path_;
};

}  // namespace znt
