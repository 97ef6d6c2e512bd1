// Backups of the books: one gzip-compressed tar archive (any archiver opens
// it) holding the configuration and the database folder of the home folder,
// under a top folder "fynmoor/":
//
//   fynmoor/BACKUP                    what this is: "Fynmoor backup", then
//                                     version=, home= and created= lines
//   fynmoor/ZNTConfig.ZNTCfg[.Old]    the configuration and its previous copy
//   fynmoor/Info/<file>               every file of the database folder
//
// Lock files and the engine log are left out: they describe the running
// sessions, not the books.
//
// A backup is taken inside a transaction over the whole database, whose
// lock holds every writer of every process off (each statement takes its
// table's transaction lock, which the database's covers), so the copy is of
// one moment between two statements even while another program posts rows.
//
// A restore first reads the whole archive into a folder beside the books,
// checking every entry (only the names above, no links, no path that
// leaves the folder), so a damaged or foreign file changes nothing. It then
// holds every session slot of the configuration's lock file, so that no
// program opens the books while they are swapped, moves the current files
// into a folder "Before restore <date> <time>" in the home folder, and moves
// the restored ones into their place. A backup made in another home folder
// brings its database only: its configuration names the database at the
// old place, and the next start registers it where it now is.
#pragma once

#include <string>

namespace fyn {

class Ttbl;

struct TBackupInfo {
  std::string version;  // of the program that wrote it
  std::string home;     // the home folder it was taken from, with '/'
  std::string created;  // "yyyy-mm-dd hh:mm:ss", local time
};

// "Fynmoor backup 2026-12-13.tar.gz" for today.
std::string DatedBackupName();

// Writes the backup of the books of `data` (open, its home folder being
// AppHome()) into `archive`; an existing folder there gets DatedBackupName()
// inside it. The archive is written under another name and renamed when
// complete, so a failure leaves no half archive. Raises std::runtime_error
// (or the engine's error when the lock cannot be had); answers the path
// written.
std::string WriteBackup(Ttbl& data, const std::string& archive);

// Reads `archive` through and checks it as a restore would; answers its
// description. Raises std::runtime_error saying what is wrong.
TBackupInfo ReadBackupInfo(const std::string& archive);

// Restores `archive` into `home` (with '/'). No session of this process may
// have the books open, and another program's is refused with an error.
// Answers the folder that now holds the previous files (empty when there
// were none). Raises std::runtime_error; the books are then as they were.
std::string RestoreBackup(const std::string& archive, const std::string& home);

}  // namespace fyn
