/*
 * Writes and restores gzip-compressed ustar archives of the home folder's configuration and
 * database folder. WriteBackup streams each file through WriteEntry into a TGzFile under a ".part"
 * name, inside a database transaction that is always rolled back, and renames the archive only
 * once it is complete. ReadArchive walks the entries and checks each header's checksum, name and
 * type, optionally extracting them into a folder. ReadBackupInfo calls it with no folder and only
 * checks. RestoreBackup extracts into a staging folder, holds the lock file's session slots, moves
 * the current files aside and the restored ones in, and undoes the moves if any step fails.
 */
#include "app/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/tables.h"
#include "rtl/apppaths.h"

namespace fyn {
namespace {

namespace fs = std::filesystem;

// Every entry name must begin with this prefix; ReadArchive refuses any entry that does not.
constexpr const char* kTop = "fynmoor/";
constexpr const char* kInfoName = "BACKUP";
constexpr const char* kConfigName = "ZNTConfig.ZNTCfg";
constexpr const char* kConfigOldName = "ZNTConfig.ZNTCfg.Old";
constexpr const char* kConfigLockName = "ZNTConfig.ZNTLck";
// The tar block size: headers, padding and the end marker are all whole blocks of this size.
constexpr size_t kBlock = 512;
// The configuration lock file's session slots (one byte each): holding
// them all keeps every other program from connecting.
constexpr off_t kSessionSlots = 4096;

// Every error in this file is a std::runtime_error whose message is meant for the user.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string LocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

// ---- The tar format (POSIX ustar): a 512-byte header per entry, the data
// padded to 512 bytes, two zero blocks at the end.

struct TTarHeader {
  // The field widths follow the ustar layout and add up to 512 bytes, which the static_assert
  // checks.
  char name[100], mode[8], uid[8], gid[8], size[12], mtime[12], chksum[8], typeflag, linkname[100],
      magic[6], version[2], uname[32], gname[32], devmajor[8], devminor[8], prefix[155], pad[12];
};
static_assert(sizeof(TTarHeader) == kBlock);

// The ustar checksum is the sum of all 512 bytes, with the checksum field counted as eight spaces.
// This lets the same function serve both when writing (the field is still zero) and when checking
// (the field is filled in). It works on a copy, so `h` is left untouched.
unsigned HeaderSum(const TTarHeader& h) {
  TTarHeader copy = h;
  std::memset(copy.chksum, ' ', sizeof copy.chksum);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&copy);
  unsigned sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum += bytes[i];
  return sum;
}

// Skips leading spaces, then reads octal digits up to the first other character or the end of the
// field. For example, "0000644" followed by NUL gives 420; a field with no octal digits gives 0.
uint64_t Octal(const char* field, size_t size) {
  uint64_t value = 0;
  size_t i = 0;
  while (i < size && field[i] == ' ') ++i;
  for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i)
    value = value * 8 + static_cast<uint64_t>(field[i] - '0');
  return value;
}

// Owns one gzFile. The constructor raises when the file cannot be opened, so every member can
// assume an open file until Close.
class TGzFile {
 public:
  TGzFile(const std::string& path, const char* mode) : file_(Open(path, mode)), path_(path) {
    if (!file_) Fail(path + " cannot be opened: " + std::strerror(errno));
  }
  ~TGzFile() {
    if (file_) gzclose(file_);
  }
  TGzFile(const TGzFile&) = delete;
  TGzFile& operator=(const TGzFile&) = delete;

  void Write(const void* data, size_t size) {
    // gzwrite returns an int count (negative on error), so any short count is a failure; zero-size
    // writes are skipped.
    if (size > 0 && gzwrite(file_, data, static_cast<unsigned>(size)) != static_cast<int>(size))
      Fail(path_ + " cannot be written");
  }
  // Reads exactly `size` bytes; false at a clean end before the first byte.
  bool Read(void* data, size_t size) {
    // A negative n (error) or a partial read counts as damage; only zero bytes when some were
    // wanted is a clean end.
    const int n = gzread(file_, data, static_cast<unsigned>(size));
    if (n == 0 && size > 0) return false;
    if (n != static_cast<int>(size)) Fail(path_ + " is damaged or not a Fynmoor backup");
    return true;
  }
  void Close() {
    // file_ is cleared first, so the destructor never closes it a second time, even when Fail
    // throws. For a writer, gzclose flushes the last compressed data, so its failure means the
    // archive is incomplete.
    gzFile f = file_;
    file_ = nullptr;
    if (gzclose(f) != Z_OK) Fail(path_ + " cannot be written");
  }

 private:
  // A backup holds the books: it is made readable by its owner only.
  static gzFile Open(const std::string& path, const char* mode) {
    // Reading goes straight to gzopen. Writing opens the descriptor itself with mode 0600, so the
    // archive is never readable by others, then hands the descriptor to gzdopen.
    if (mode[0] != 'w') return gzopen(path.c_str(), mode);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    gzFile f = gzdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
  }

  gzFile file_;
  std::string path_;
};

// Writes one entry: a header, then either the file at data_path or `text`, padded to a whole
// block. Type '5' is a folder with no data and mode 0700; anything else gets mode 0600. The owner
// ids are 0 and the time is now, not the file's own time.
void WriteEntry(TGzFile& out, const std::string& name, char type, const std::string& data_path,
                const std::string& text = {}) {
  uint64_t size = text.size();
  // The size is taken before reading. If the file yields fewer bytes, the write fails below; any
  // bytes past this size are not copied.
  if (!data_path.empty()) size = fs::file_size(data_path);
  TTarHeader h{};
  // The name must leave room for a terminating NUL, so at most 99 characters; the prefix field is
  // never used.
  if (name.size() >= sizeof h.name) Fail("the name " + name + " is too long for the archive");
  std::memcpy(h.name, name.data(), name.size());
  std::snprintf(h.mode, sizeof h.mode, "%07o", type == '5' ? 0700u : 0600u);
  std::snprintf(h.uid, sizeof h.uid, "%07o", 0u);
  std::snprintf(h.gid, sizeof h.gid, "%07o", 0u);
  // Eleven octal digits and a NUL fill the 12-byte field; folders record a size of 0.
  std::snprintf(h.size, sizeof h.size, "%011llo",
                static_cast<unsigned long long>(type == '5' ? 0 : size));
  std::snprintf(h.mtime, sizeof h.mtime, "%011llo",
                static_cast<unsigned long long>(std::time(nullptr)));
  h.typeflag = type;
  std::memcpy(h.magic, "ustar", 6);
  std::memcpy(h.version, "00", 2);
  // The checksum is computed while the field is still zero, then written as six digits, a NUL and
  // a space.
  std::snprintf(h.chksum, sizeof h.chksum, "%06o", HeaderSum(h));
  h.chksum[7] = ' ';
  out.Write(&h, kBlock);
  if (type == '5') return;
  uint64_t written = 0;
  if (!data_path.empty()) {
    std::ifstream in(data_path, std::ios::binary);
    std::array<char, 65536> buffer;
    // Copies in 64 KiB chunks, never past `size`, and stops early if the stream fails.
    while (written < size && in) {
      in.read(buffer.data(),
              static_cast<std::streamsize>(std::min<uint64_t>(buffer.size(), size - written)));
      out.Write(buffer.data(), static_cast<size_t>(in.gcount()));
      written += static_cast<uint64_t>(in.gcount());
    }
    if (written != size) Fail(data_path + " cannot be read");
  } else {
    out.Write(text.data(), text.size());
    written = text.size();
  }
  static const std::array<char, kBlock> zeros{};
  // Pads to the block boundary. For example, 1000 bytes leave 1000 % 512 = 488, so 24 zero bytes
  // are added for a total of 1024.
  if (written % kBlock != 0) out.Write(zeros.data(), kBlock - written % kBlock);
}

// Whether `relative` (below "fynmoor/") is a file a backup may hold.
bool IsBackupFile(const std::string& relative) {
  // Only the three top-level names and files directly inside Info/ are accepted. For example,
  // "Info/../x" leaves the leaf "../x", which holds a '/' and is refused, so no extracted path can
  // leave the target folder.
  if (relative == kInfoName || relative == kConfigName || relative == kConfigOldName) return true;
  if (relative.rfind("Info/", 0) != 0) return false;
  const std::string leaf = relative.substr(5);
  return !leaf.empty() && leaf.find('/') == std::string::npos && leaf != "." && leaf != "..";
}

// The first line must be exactly "Fynmoor backup". After it, lines without '=' and unknown keys
// are skipped, a later duplicate key wins, a missing key stays empty, and a value may itself
// contain '='.
TBackupInfo ParseInfo(const std::string& archive, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "Fynmoor backup") Fail(archive + " is not a Fynmoor backup");
  TBackupInfo info;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "version") info.version = value;
    if (key == "home") info.home = value;
    if (key == "created") info.created = value;
  }
  return info;
}

// Reads every entry of `archive`; files go below `into` when it is not
// empty. Answers the backup's description. Every entry is checked first.
TBackupInfo ReadArchive(const std::string& archive, const std::string& into) {
  if (!fs::is_regular_file(archive)) Fail(archive + " is not a file");
  TGzFile in(archive, "rb");
  std::string info_text;
  bool has_catalog = false, has_info = false;
  const std::string bad = archive + " is damaged or not a Fynmoor backup";
  for (;;) {
    TTarHeader h;
    // The archive must end with a zero block; running out of data before one means it was cut
    // short.
    if (!in.Read(&h, kBlock)) Fail(bad);  // no end blocks: cut short
    const auto* bytes = reinterpret_cast<const unsigned char*>(&h);
    // The first zero block ends the reading; whatever follows it is never read.
    if (std::all_of(bytes, bytes + kBlock, [](unsigned char b) { return b == 0; })) break;
    // The checksum is tested before any other field is trusted.
    if (Octal(h.chksum, sizeof h.chksum) != HeaderSum(h)) Fail(bad);
    std::string name(h.name, strnlen(h.name, sizeof h.name));
    const std::string prefix(h.prefix, strnlen(h.prefix, sizeof h.prefix));
    // ustar splits a long name into prefix and name; the two are joined with '/'.
    if (!prefix.empty()) name = prefix + "/" + name;
    const uint64_t size = Octal(h.size, sizeof h.size);
    if (name.rfind(kTop, 0) != 0)
      Fail(archive + " holds " + name + ", which is no part of a Fynmoor backup");
    std::string relative = name.substr(std::strlen(kTop));
    const bool folder = h.typeflag == '5';
    if (folder) {
      // "fynmoor/" becomes empty and "fynmoor/Info/" becomes "Info"; these are the only folders
      // allowed.
      if (!relative.empty() && relative.back() == '/') relative.pop_back();
      if (!relative.empty() && relative != "Info")
        Fail(archive + " holds the folder " + name + ", which is no part of a Fynmoor backup");
      if (!into.empty() && !relative.empty()) fs::create_directories(fs::path(into) / relative);
      continue;
    }
    // Only regular files (typeflag '0' or the older '\0') are accepted, so links and devices are
    // refused.
    if ((h.typeflag != '0' && h.typeflag != '\0') || !IsBackupFile(relative))
      Fail(archive + " holds " + name + ", which is no part of a Fynmoor backup");
    std::ofstream out;
    // BACKUP is never written to disk; its text is only collected.
    if (!into.empty() && relative != kInfoName) {
      const fs::path target = fs::path(into) / relative;
      fs::create_directories(target.parent_path());
      out.open(target, std::ios::binary | std::ios::trunc);
      if (!out) Fail(target.string() + " cannot be written");
    }
    std::array<char, 65536> buffer;
    uint64_t left = size;
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
      if (!in.Read(buffer.data(), n)) Fail(bad);
      if (relative == kInfoName) {
        // BACKUP is capped at 4096 bytes, so a huge entry cannot fill memory.
        if (info_text.size() + n > 4096) Fail(bad);
        info_text.append(buffer.data(), n);
      }
      if (out.is_open()) out.write(buffer.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    if (out.is_open()) {
      out.close();
      // Closing flushes the file, so a full disk shows up here.
      if (!out) Fail("the restored files cannot be written beside the books");
    }
    std::array<char, kBlock> pad;
    // Skips the padding to the next header, computed as in WriteEntry.
    if (size % kBlock != 0 && !in.Read(pad.data(), kBlock - size % kBlock)) Fail(bad);
    has_info = has_info || relative == kInfoName;
    has_catalog = has_catalog || relative == "Info/ZNTDatabase.ZNTCat";
  }
  // BACKUP is checked and parsed before the catalog, so a foreign archive is reported as not a
  // backup rather than as holding no database.
  if (!has_info) Fail(archive + " is not a Fynmoor backup");
  TBackupInfo info = ParseInfo(archive, info_text);
  if (!has_catalog) Fail(archive + " holds no database");
  return info;
}

// Holds every session slot of the configuration's lock file, or raises
// when another program has the books open.
class THoldSessions {
 public:
  // Takes a non-blocking write lock on bytes 0 to 4095. F_OFD_SETLK fails at once if any of them
  // is held through another open file description, in this process or any other. The lock belongs
  // to fd_, so closing fd_ releases it.
  explicit THoldSessions(const std::string& home) {
    const std::string path = home + kConfigLockName;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) Fail(path + " cannot be opened: " + std::strerror(errno));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = kSessionSlots;
    if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
      ::close(fd_);
      fd_ = -1;
      // The fd is closed before throwing, because the destructor does not run for a constructor
      // that throws.
      Fail("The books in " + home + " are open in another program. Close it and try again.");
    }
  }
  ~THoldSessions() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  THoldSessions(const THoldSessions&) = delete;
  THoldSessions& operator=(const THoldSessions&) = delete;

 private:
  int fd_ = -1;
};

// Removes a folder when it goes out of scope.
struct TScratchFolder {
  std::string path;
  // Errors are ignored because a destructor must not throw.
  ~TScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

}  // namespace

std::string DatedBackupName() { return "Fynmoor backup " + LocalTime("%Y-%m-%d") + ".tar.gz"; }

std::string WriteBackup(Ttbl& data, const std::string& archive) {
  std::string target = archive;
  // An existing folder gets the dated name inside it.
  if (fs::is_directory(target)) target = (fs::path(target) / DatedBackupName()).string();
  const std::string home = AppHome();
  // The archive is written under ".part" and renamed only after Close succeeds.
  const std::string partial = target + ".part";
  {
    // Every writer of every process waits while this transaction runs; it
    // changes nothing and is rolled back.
    data.FynDB.StartTransaction();
    try {
      TGzFile out(partial, "wb6");
      std::ostringstream info;
      info << "Fynmoor backup\nversion=" << FYN_VERSION << "\nhome=" << home
           << "\ncreated=" << LocalTime("%Y-%m-%d %H:%M:%S") << "\n";
      // Entry order: top folder, BACKUP, configuration files, Info folder, then the database files
      // sorted by path so every backup lists them the same way.
      WriteEntry(out, std::string(kTop), '5', {});
      WriteEntry(out, std::string(kTop) + kInfoName, '0', {}, info.str());
      for (const char* name : {kConfigName, kConfigOldName}) {
        if (fs::is_regular_file(home + name))
          WriteEntry(out, std::string(kTop) + name, '0', home + name);
      }
      WriteEntry(out, std::string(kTop) + "Info/", '5', {});
      std::vector<fs::path> files;
      for (const fs::directory_entry& e : fs::directory_iterator(DatabaseFolder())) {
        // An archive being written into the folder itself is no part of it.
        if (e.is_regular_file() && e.path().extension() != ".ZNTLck" && e.path() != fs::path(partial))
          files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files)
        WriteEntry(out, std::string(kTop) + "Info/" + f.filename().string(), '0', f.string());
      static const std::array<char, 2 * kBlock> end{};
      out.Write(end.data(), end.size());
      // Close stays inside the try, so a failed flush also rolls back and removes the partial
      // file.
      out.Close();
    } catch (...) {
      data.FynDB.Rollback();
      std::error_code ignored;
      fs::remove(partial, ignored);
      throw;
    }
    data.FynDB.Rollback();
  }
  std::error_code error;
  // rename replaces an existing target; on error the partial file is removed before reporting.
  fs::rename(partial, target, error);
  if (error) {
    fs::remove(partial, error);
    Fail("the backup cannot be written to " + target);
  }
  return target;
}

TBackupInfo ReadBackupInfo(const std::string& archive) { return ReadArchive(archive, {}); }

std::string RestoreBackup(const std::string& archive, const std::string& home) {
  if (!fs::is_directory(home)) fs::create_directories(home);
  // Everything is read and checked before a current file moves.
  TScratchFolder staging{home + ".restoring-" + std::to_string(::getpid())};
  std::error_code ignored;
  // Removes anything left there by an earlier run that had the same pid.
  fs::remove_all(staging.path, ignored);
  fs::create_directory(staging.path);
  // The archive is fully extracted and checked before the lock is taken or any file moves. A
  // failure throws, and TScratchFolder removes the staging folder.
  const TBackupInfo info = ReadArchive(archive, staging.path);
  // A configuration names its database by path: one from another home
  // folder would point at the books there.
  const bool same_home = info.home == home;

  // The lock is held until the function returns, including while the Fail below propagates.
  THoldSessions hold(home);
  std::vector<std::string> names = {"Info"};
  // The configuration files are swapped only when the recorded home matches this home exactly.
  if (same_home) {
    names.push_back(kConfigName);
    names.push_back(kConfigOldName);
  }
  std::string aside;
  std::vector<std::string> moved_aside, moved_in;
  try {
    for (const std::string& n : names) {
      if (!fs::exists(home + n)) continue;
      // The aside folder is created only when something exists to move, so the result stays empty
      // when there was nothing.
      if (aside.empty()) {
        aside = home + "Before restore " + LocalTime("%Y-%m-%d %H%M%S");
        // If the name is already taken within the same second, " (2)", " (3)" and so on are
        // appended.
        for (int i = 2; fs::exists(aside); ++i)
          aside = home + "Before restore " + LocalTime("%Y-%m-%d %H%M%S") + " (" +
                  std::to_string(i) + ")";
        fs::create_directory(aside);
      }
      // A failing fs::rename throws and is caught below.
      fs::rename(home + n, fs::path(aside) / n);
      moved_aside.push_back(n);
    }
    for (const std::string& n : names) {
      // Names the archive did not hold are skipped, so the home is left without them.
      if (!fs::exists(fs::path(staging.path) / n)) continue;
      fs::rename(fs::path(staging.path) / n, home + n);
      moved_in.push_back(n);
    }
  } catch (const std::exception& e) {
    // Put the books back as they were before reporting.
    for (const std::string& n : moved_in) fs::remove_all(home + n, ignored);
    for (const std::string& n : moved_aside) fs::rename(fs::path(aside) / n, home + n, ignored);
    if (!aside.empty()) fs::remove(aside, ignored);
    Fail("The backup could not be restored (" + std::string(e.what()) +
         "); the books are as they were.");
  }
  return aside;
}

}  // namespace fyn
