// A byte stream as the run-time library offers it: read, write and seek over
// some storage. Blob fields are read and written through one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fyn {

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;

  // Copies up to `count` bytes from the position into `buffer` and moves on;
  // returns the bytes read (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes `count` bytes at the position, growing the stream when needed,
  // and moves on; returns the bytes written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Moves the position; a position before the start becomes 0. Returns the
  // new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;
  // Cuts or grows (with zero bytes) the stream to `size` bytes.
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }
  // Everything from the position to the end.
  std::string ReadAll();
  // Writes the bytes of `text` at the position.
  void WriteString(const std::string& text) { Write(text.data(), text.size()); }
};

}  // namespace fyn
