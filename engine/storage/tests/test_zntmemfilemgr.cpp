// Files in memory: what differs from files on disk.
#include <gtest/gtest.h>

#include <string>

#include "storage/tests/storage_test_util.h"
#include "storage/zntmemfilemgr.h"

namespace znt {
namespace {

using testing::FileErrorOf;

TEST(MemoryFileManagerTest, MissingFilesAreNotFound) {
  TZNTMemoryFileManager manager;
  const std::string missing = "/mem/Ledger.ZNTTbl";
  const std::string not_found = "File " + missing + " not found";
  EXPECT_EQ(FileErrorOf([&] { manager.OpenFile(missing, false, false); }), not_found);
  EXPECT_EQ(FileErrorOf([&] { manager.DeleteFile(missing); }), not_found);
  EXPECT_EQ(FileErrorOf([&] { manager.RenameFile(missing, "/mem/x"); }), not_found);
  EXPECT_EQ(FileErrorOf([&] { manager.FileTime(missing); }), not_found);
  EXPECT_FALSE(manager.FileExists(missing));
  EXPECT_EQ(manager.FileCount(), 0u);
}

TEST(MemoryFileManagerTest, ClosedFilesKeepTheirBytesUntilDeleted) {
  TZNTMemoryFileManager manager;
  const std::string path = "/mem/t";
  {
    TZNTFileStream s = manager.CreateFile(path, true, false);
    s.Write("abc", 3);
  }
  EXPECT_EQ(manager.FileCount(), 1u);
  {
    // Exclusive last time does not make the closed file exclusive now.
    TZNTFileStream a = manager.OpenFile(path, false, false);
    TZNTFileStream b = manager.OpenFile(path, false, false);
    EXPECT_EQ(static_cast<TZNTMemoryFile&>(a.File()).Contents(), "abc");
    manager.CheckInvariants();
  }
  manager.RenameFile(path, "/mem/u");
  TZNTFileStream s = manager.OpenFile("/mem/u", false, false);
  EXPECT_EQ(s.Size(), 3u);
  s.Close();
  manager.DeleteFile("/mem/u");
  EXPECT_EQ(manager.FileCount(), 0u);
}

TEST(MemoryFileManagerTest, FilesNeedNoFolderAndListOnlyTheirOwnFolder) {
  TZNTMemoryFileManager manager;
  manager.CreateFile("/a/x.ZNTTbl", false, false);
  manager.CreateFile("/a/b/y.ZNTTbl", false, false);
  manager.CreateFile("top.ZNTTbl", false, false);
  EXPECT_FALSE(manager.FolderExists("/a"));
  EXPECT_EQ(manager.ListFiles("/a", "*.ZNTTbl"), (std::vector<std::string>{"x.ZNTTbl"}));
  EXPECT_EQ(manager.ListFiles("/a/b/", "*"), (std::vector<std::string>{"y.ZNTTbl"}));
  EXPECT_EQ(manager.ListFiles("", "*"), (std::vector<std::string>{"top.ZNTTbl"}));
}

// Large files are kept in blocks of a mebibyte: writes, reads and cuts that
// cross block edges behave as one run of bytes, and what a cut removed reads
// as zeros when the file grows over it again.
TEST(MemoryFileManagerTest, LargeFilesReadAndWriteAcrossTheirBlocks) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  TZNTMemoryFileManager manager;
  TZNTFileStream s = manager.CreateFile("/mem/big", true, false);
  std::string model;
  struct TStep {
    bool cut;
    uint64_t at;     // offset written, or the size cut or grown to
    size_t length;   // bytes written
  };
  const TStep steps[] = {
      {false, kMiB - 3, 10},         // grows over the first edge
      {false, 3 * kMiB - 5, 2 * kMiB},  // leaves a gap of zeros, spans three blocks
      {true, 2 * kMiB + 7, 0},        // cut inside a block
      {true, 4 * kMiB, 0},            // grown again: the cut bytes are zeros
      {false, 2 * kMiB, 100},
      {true, kMiB / 2, 0},            // back into the first block
      {true, kMiB + 1, 0},
  };
  int mark = 0;
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::to_string(step.cut) + " " + std::to_string(step.at));
    if (step.cut) {
      s.SetSize(step.at);
      model.resize(step.at, '\0');
    } else {
      std::string bytes(step.length, '\0');
      for (char& c : bytes) c = static_cast<char>('a' + mark++ % 26);
      s.WriteAt(step.at, bytes.data(), bytes.size());
      if (model.size() < step.at + bytes.size()) model.resize(step.at + bytes.size(), '\0');
      model.replace(step.at, bytes.size(), bytes);
    }
    ASSERT_EQ(s.Size(), model.size());
    ASSERT_TRUE(static_cast<TZNTMemoryFile&>(s.File()).Contents() == model);
    // A read across the edges, clipped at the end.
    std::string back(3 * kMiB, 'x');
    const uint64_t from = kMiB / 3;
    back.resize(s.ReadAt(from, back.data(), back.size()));
    ASSERT_TRUE(back == model.substr(std::min<uint64_t>(from, model.size()), 3 * kMiB));
  }
}

}  // namespace
}  // namespace znt
