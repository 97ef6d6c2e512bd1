/*
 * Stores each BLOB value as a chain of fixed-size blocks. A first block records the owning row id,
 * the stored byte total and its own data length; continuation blocks carry only a data length, and
 * every block's leading four bytes link to the next block number or zero. TZNTBlobManager rewrites
 * existing chains in place, extending them as needed, reads them back by following links, and
 * frees whole chains or their surplus tails. TZNTBlobValue caches one row's value and only goes to
 * the manager when its bytes are asked for or stored. Chain totals count stored bytes, compressed
 * when a level is set.
 */
#include "storage/zntblobmgr.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "base/zntcommon.h"
#include "storage/zntcompressmgr.h"

namespace znt {

namespace {

// Header offsets within a block: bytes 0 to 3 hold the next link, which is shared with the
// free-list link, and byte 4 holds the type.
constexpr size_t kOffType = 4;
// Row id and total exist only in first blocks.
constexpr size_t kOffRowID = 5;
constexpr size_t kOffTotal = 9;
// The data length follows the total in a first block but sits right after the type byte in a
// continuation block, so readers must choose the offset from the type.
constexpr size_t kOffFirstLength = 13;
constexpr size_t kOffNextLength = 5;

}  // namespace

// ---------------------------------------------------------------------------
// Blocks

int32_t TZNTBlobBlock::RowID() const noexcept {
  // Continuation blocks have no row id or total, so RowID and Total report 0 for them.
  return IsFirst() ? static_cast<int32_t>(LoadLE32(Bytes() + kOffRowID)) : 0;
}

uint32_t TZNTBlobBlock::Total() const noexcept {
  return IsFirst() ? LoadLE32(Bytes() + kOffTotal) : 0;
}

uint32_t TZNTBlobBlock::DataLength() const noexcept {
  const uint32_t n = LoadLE32(Bytes() + (IsFirst() ? kOffFirstLength : kOffNextLength));
  // Clamping to Capacity keeps a damaged length field from making readers copy past the block's
  // data area.
  return std::min(n, Capacity());
}

void TZNTBlobBlock::SetFirst(int32_t row_id, uint32_t total) noexcept {
  // Zeroing starts at the type byte, so the next link in bytes 0 to 3 survives; WriteValue relies
  // on this to walk and refill an existing chain.
  std::fill(Bytes() + kOffType, Bytes() + kZNTBlobFirstHeader, 0);
  Bytes()[kOffType] = kZNTBlobFirst;
  StoreLE32(Bytes() + kOffRowID, static_cast<uint32_t>(row_id));
  StoreLE32(Bytes() + kOffTotal, total);
}

void TZNTBlobBlock::SetContinuation() noexcept {
  // As with SetFirst, the next link is kept.
  std::fill(Bytes() + kOffType, Bytes() + kZNTBlobContinuationHeader, 0);
  Bytes()[kOffType] = kZNTBlobContinuation;
}

// The length lands at the offset chosen by the current type, so SetFirst or SetContinuation must
// run before SetData.
void TZNTBlobBlock::SetData(const uint8_t* data, uint32_t n) noexcept {
  assert(n <= Capacity());
  StoreLE32(Bytes() + (IsFirst() ? kOffFirstLength : kOffNextLength), n);
  std::memcpy(Bytes() + HeaderSize(), data, n);
}

void TZNTBlobBlock::ResetForReuse() {
  TZNTTableFileBuffer::ResetForReuse();
  // A recycled buffer starts out typed as a first block.
  Bytes()[kOffType] = kZNTBlobFirst;
}

// ---------------------------------------------------------------------------
// The blob file

TZNTBlobManager::TZNTBlobManager(TZNTFileManager& files, std::string path,
                                 TZNTTableFileSettings settings)
    : TZNTTableFileManager(files, std::move(path), std::move(settings)) {
  // A first block whose header filled the rounded block could hold no data, and WriteValue would
  // never make progress.
  assert(ZNTRoundUp8(Settings().blob_block_size) > kZNTBlobFirstHeader &&
         "a first block must carry data");
}

uint32_t TZNTBlobManager::CacheLimit() const {
  // A budget of 256 times BlockSize() gives 256 buffers; a budget smaller than one block still
  // gets kZNTMinBlobBuffers.
  return std::max(Settings().max_blob_buffer_size / BlockSize(), kZNTMinBlobBuffers);
}

std::unique_ptr<TZNTTableFileBuffer> TZNTBlobManager::NewBuffer() {
  return TZNTTableFileBuffer::Make<TZNTBlobBlock>(BlockSize());
}

void TZNTBlobBlock::SetNextBlock(uint32_t next) noexcept {
  // The chain link occupies the same four bytes as the free-list link, so it is set through
  // SetNextFree.
  SetNextFree(next);
  MarkDirty();
}

void TZNTBlobManager::RaiseBadType() const { RaiseCorrupt("Invalid BLOB block type found"); }

void TZNTBlobManager::RaiseChainShort() const {
  RaiseCorrupt("Cannot find " + std::string(KindWord()) + " during retrieval from cache");
}

TZNTBlockPin TZNTBlobManager::ChainBlock(uint32_t n, uint8_t type, uint32_t ahead) {
  // Block 0 and blocks at or beyond next_new_block are outside the file, so a link to them means
  // the chain is broken.
  if (n == 0 || n >= Header().next_new_block) RaiseChainShort();
  // Forward read-ahead is requested only when the caller expects more than one further block.
  TZNTBlockPin pin = GetBlock(n, ahead > 1 ? TZNTReadAhead::Forward : TZNTReadAhead::None);
  // The type check catches a link into another chain's first block.
  if (pin.As<TZNTBlobBlock>().Type() != type) RaiseBadType();
  return pin;
}

TZNTBlockPin TZNTBlobManager::TakeBlock() {
  TZNTBlockPin pin = AllocateBlock();
  // A fresh block starts as an empty first block owned by row 0; callers overwrite the header.
  pin.As<TZNTBlobBlock>().SetFirst(0, 0);
  pin->MarkDirty();
  return pin;
}

std::string TZNTBlobManager::ReadValue(int32_t row_id, uint32_t first_block) {
  std::string out;
  // A missing or out-of-range reference reads as an empty value rather than an error.
  if (first_block == 0 || first_block >= Header().next_new_block) return out;
  TZNTBlockPin pin = ChainBlock(first_block, kZNTBlobFirst, 1);
  const TZNTBlobBlock* block = &pin.As<TZNTBlobBlock>();
  if (block->RowID() != row_id) return out;  // a chain another row left behind
  const uint32_t total = block->Total();
  // A total the whole file could not hold is damage, not a reason to try.
  const uint64_t room = static_cast<uint64_t>(Header().next_new_block - 1) * BlockSizeBytes();
  if (total > room) RaiseChainShort();
  out.resize(total);
  size_t done = 0;
  for (uint32_t steps = 1;; ++steps) {
    // Taking the smaller of the clamped length and what remains means a block claiming more than
    // the total cannot overrun out.
    const uint32_t n = std::min<uint32_t>(block->DataLength(), total - done);
    std::memcpy(out.data() + done, block->Data(), n);
    done += n;
    if (done == total) break;
    // Empty blocks cannot make a chain longer than the file without looping.
    if (steps >= Header().next_new_block) RaiseChainShort();
    const uint32_t next = block->NextBlock();
    // A zero link before the total is reached means the chain was cut short.
    if (next == 0) RaiseChainShort();
    // This is a read-ahead hint from remaining bytes over this block's capacity: 12000 left with
    // capacity 4000 gives 3 and forward read-ahead, while 3000 left gives 1 and a single read.
    const uint32_t missing =
        std::max<uint32_t>(1, static_cast<uint32_t>(total - done) / block->Capacity());
    pin = ChainBlock(next, kZNTBlobContinuation, missing);
    block = &pin.As<TZNTBlobBlock>();
  }
  return out;
}

void TZNTBlobManager::WriteValue(int32_t row_id, uint32_t& first_block, std::string_view data) {
  // An empty value leaves first_block and any old chain untouched; WriteBlob records emptiness in
  // the ref length.
  if (data.empty()) return;
  CheckWritable();
  // The total field is 32 bits, so longer values are refused.
  if (data.size() > UINT32_MAX) RaiseChainShort();
  const uint32_t total = static_cast<uint32_t>(data.size());
  // An existing chain is reused from its first block; otherwise a new block is allocated.
  TZNTBlockPin pin = first_block == 0 || first_block >= Header().next_new_block
                         ? TakeBlock()
                         : ChainBlock(first_block, kZNTBlobFirst, 1);
  TZNTBlobBlock* block = &pin.As<TZNTBlobBlock>();
  block->SetFirst(row_id, total);
  // Written back so the caller's reference names the chain actually used.
  first_block = block->BlockNumber();

  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  uint32_t done = 0;
  for (;;) {
    // If a first block holds 4000 and continuations 4008, a 10000-byte value fills 4000, 4008 and
    // 1992 bytes over three blocks.
    const uint32_t n = std::min(block->Capacity(), total - done);
    block->SetData(bytes + done, n);
    block->MarkDirty();
    done += n;
    if (done == total) break;
    // Existing successors are overwritten in place; blocks past the last one written stay linked,
    // and TrimChain frees them.
    const uint32_t next = block->NextBlock();
    TZNTBlockPin follower;
    if (next != 0) {
      const uint32_t missing = std::max<uint32_t>(1, (total - done) / block->Capacity());
      follower = ChainBlock(next, kZNTBlobContinuation, missing);
    } else {
      // TakeBlock formats the block as a first block; SetContinuation below converts it before any
      // data is set.
      follower = TakeBlock();
      // The predecessor is still pinned through pin here, so it can take the link before pin is
      // moved.
      block->SetNextBlock(follower->BlockNumber());
    }
    pin = std::move(follower);
    block = &pin.As<TZNTBlobBlock>();
    // Converting before the next SetData puts the length at the continuation offset.
    block->SetContinuation();
  }
}

std::string TZNTBlobManager::ReadBlob(int32_t row_id, TZNTBlobRef ref, bool compressed) {
  // A zero length means no value regardless of first_block, since WriteBlob keeps the old chain
  // for empty values.
  if (ref.length == 0) return {};
  std::string stored = ReadValue(row_id, ref.first_block);
  if (!compressed || stored.empty()) return stored;
  return TZNTCompressionManager::Uncompress(stored);
}

void TZNTBlobManager::WriteBlob(int32_t row_id, TZNTBlobRef& ref, int compression_level,
                                std::string_view data) {
  if (data.empty()) {
    // Length 0 marks the value empty; first_block and its chain are kept for later reuse.
    ref.length = 0;
    return;
  }
  if (compression_level > 0) {
    const std::string packed = TZNTCompressionManager::Compress(data, compression_level);
    WriteValue(row_id, ref.first_block, packed);
    // The ref records the stored, compressed size, which is the chain total that CheckChain
    // compares against.
    ref.length = static_cast<uint32_t>(packed.size());
    return;
  }
  WriteValue(row_id, ref.first_block, data);
  ref.length = static_cast<uint32_t>(data.size());
}

void TZNTBlobManager::DeleteChain(uint32_t first_block) {
  if (first_block == 0 || first_block >= Header().next_new_block) return;
  CheckWritable();
  // Only a chain's head has the first type; the loop's increment switches the expected type after
  // the first step.
  uint8_t type = kZNTBlobFirst;
  for (uint32_t n = first_block, steps = 0; n != 0; type = kZNTBlobContinuation) {
    // More steps than blocks in the file can only come from a cycle.
    if (++steps > Header().next_new_block) RaiseChainShort();
    TZNTBlockPin pin = ChainBlock(n, type, 1);
    n = pin.As<TZNTBlobBlock>().NextBlock();  // before the free link replaces it
    FreeBlock(*pin);
  }
}

// Frees continuation blocks lying beyond the block where the chain's total is reached, such as
// those WriteValue leaves when a shorter value replaces a longer one.
void TZNTBlobManager::TrimChain(uint32_t first_block) {
  if (first_block == 0 || first_block >= Header().next_new_block) return;
  CheckWritable();
  TZNTBlockPin pin = ChainBlock(first_block, kZNTBlobFirst, 1);
  TZNTBlobBlock* block = &pin.As<TZNTBlobBlock>();
  uint32_t left = block->Total();
  for (uint32_t steps = 1;; ++steps) {
    // With total 5000 and 4000 in the first block, 1000 is left and the walk moves on; once the
    // next block covers it, left is 0 and that block is the last one kept.
    left -= std::min(left, block->DataLength());
    // A chain that ends early stops here too, and its last block has no surplus.
    if (left == 0 || block->NextBlock() == 0) break;
    if (steps >= Header().next_new_block) RaiseChainShort();
    pin = ChainBlock(block->NextBlock(), kZNTBlobContinuation, 1);
    block = &pin.As<TZNTBlobBlock>();
  }
  const uint32_t surplus = block->NextBlock();
  if (surplus == 0) return;
  // The kept chain is cut before its tail is freed.
  block->SetNextBlock(0);
  // Drops the pin on the last kept block before the tail blocks are pinned and freed.
  pin.Release();
  uint32_t steps = 0;
  for (uint32_t n = surplus; n != 0;) {
    if (++steps > Header().next_new_block) RaiseChainShort();
    TZNTBlockPin spare = ChainBlock(n, kZNTBlobContinuation, 1);
    // The link is read before FreeBlock reuses those bytes.
    n = spare.As<TZNTBlobBlock>().NextBlock();
    FreeBlock(*spare);
  }
}

// Counts blocks including the first, giving 0 for first_block 0; out-of-range or wrongly typed
// links raise.
uint32_t TZNTBlobManager::ChainLength(uint32_t first_block) {
  uint32_t count = 0;
  uint8_t type = kZNTBlobFirst;
  for (uint32_t n = first_block; n != 0; type = kZNTBlobContinuation) {
    if (++count > Header().next_new_block) RaiseChainShort();
    n = ChainBlock(n, type, 1).As<TZNTBlobBlock>().NextBlock();
  }
  return count;
}

uint32_t TZNTBlobManager::FreeBlockCount() {
  const uint32_t next_new = Header().next_new_block;
  std::vector<uint8_t> scratch;
  uint32_t count = 0;
  // Walks the free list by raw peeks at each block's leading link and stops without error at a
  // link outside the file.
  for (uint32_t n = Header().first_free_block; n != 0 && n < next_new; ++count) {
    // More entries than blocks in the file means the list loops.
    if (count >= next_new) RaiseChainShort();
    const uint8_t* bytes = PeekBlock(n, scratch);
    if (bytes == nullptr) RaiseChainShort();
    n = LoadLE32(bytes);
  }
  return count;
}

// Checks each non-free block on its own for a known type, a data length within the block and a
// link inside the file, collecting problems instead of raising.
void TZNTBlobManager::CheckKindFile(std::vector<std::string>& problems) {
  const uint32_t next_new = Header().next_new_block;
  const uint32_t size = BlockSizeBytes();
  std::vector<uint8_t> scratch;
  for (uint32_t n = 1; n < next_new; ++n) {
    if (CheckedFree(n)) continue;
    const std::string name = "BLOB block " + std::to_string(n);
    const uint8_t* b = PeekBlock(n, scratch);
    if (b == nullptr) {
      problems.push_back(name + " is missing from the " + FileTitle());
      continue;
    }
    const uint8_t type = b[kOffType];
    if (type != kZNTBlobFirst && type != kZNTBlobContinuation) {
      problems.push_back(name + " has the unknown type " + std::to_string(type));
      continue;
    }
    const uint32_t header =
        type == kZNTBlobFirst ? kZNTBlobFirstHeader : kZNTBlobContinuationHeader;
    if (LoadLE32(b + (type == kZNTBlobFirst ? kOffFirstLength : kOffNextLength)) > size - header)
      problems.push_back(name + " holds more data than a block can");
    if (LoadLE32(b) >= next_new) problems.push_back(name + " links past the end of the file");
  }
}

// Checks one row value's chain and stops at its first problem. owner maps block numbers to the row
// number that claimed them and is shared across calls, so a block used by two values is reported.
void TZNTBlobManager::CheckChain(uint32_t row_number, int32_t row_id, const std::string& column,
                                 TZNTBlobRef ref, std::vector<uint32_t>& owner,
                                 std::vector<std::string>& problems) {
  if (ref.length == 0) return;
  const uint32_t next_new = Header().next_new_block;
  // Resizing zero-fills only new entries and keeps claims from earlier rows.
  owner.resize(next_new, 0);
  const std::string what = "The value of " + column + " in row " + std::to_string(row_number);
  if (ref.first_block == 0 || ref.first_block >= next_new) {
    problems.push_back(what + " names BLOB block " + std::to_string(ref.first_block) +
                       ", outside the blob file");
    return;
  }
  std::vector<uint8_t> scratch;
  uint32_t total = 0, done = 0;
  for (uint32_t n = ref.first_block, steps = 0;; ++steps) {
    const bool first = steps == 0;
    const std::string name = "BLOB block " + std::to_string(n);
    if (n == 0 || n >= next_new) {
      problems.push_back(what + " continues at block " + std::to_string(n) +
                         ", outside the blob file");
      return;
    }
    if (CheckedFree(n)) {
      problems.push_back(what + " uses " + name + ", which is on the free chain");
      return;
    }
    if (owner[n] != 0) {
      problems.push_back(what + " uses " + name +
                         (owner[n] == row_number ? " twice"
                                                 : ", as row " + std::to_string(owner[n]) + " does"));
      return;
    }
    // The claim is recorded before the block is read, so a chain looping back on itself is
    // reported as using a block twice.
    owner[n] = row_number;
    const uint8_t* b = PeekBlock(n, scratch);
    if (b == nullptr) {
      problems.push_back(what + " uses " + name + ", which is missing from the file");
      return;
    }
    if (b[kOffType] != (first ? kZNTBlobFirst : kZNTBlobContinuation)) {
      problems.push_back(what + (first ? " begins at " : " continues at ") + name +
                         (first ? ", which is not a first block" : ", which is not a continuation block"));
      return;
    }
    if (first) {
      if (static_cast<int32_t>(LoadLE32(b + kOffRowID)) != row_id) {
        problems.push_back(what + " begins at " + name + ", which belongs to another row");
        return;
      }
      total = LoadLE32(b + kOffTotal);
      // ref.length is the stored length and must equal the chain total exactly.
      if (total != ref.length) {
        problems.push_back(what + " stores " + std::to_string(ref.length) +
                           " bytes, its chain says " + std::to_string(total));
        return;
      }
    }
    const uint32_t header = first ? kZNTBlobFirstHeader : kZNTBlobContinuationHeader;
    const uint32_t data = LoadLE32(b + (first ? kOffFirstLength : kOffNextLength));
    // Clamped as in DataLength, so a damaged length cannot overstate what the chain carries.
    done += std::min(data, BlockSizeBytes() - header);
    // With total 5000 and 4000 in the first block, the walk follows the link and returns once the
    // next block brings done to 5000 or more.
    if (done >= total) return;
    const uint32_t next = LoadLE32(b);
    if (next == 0) {
      problems.push_back(what + " ends after " + std::to_string(done) + " of its " +
                         std::to_string(total) + " bytes");
      return;
    }
    n = next;
  }
}

// Returns a description of the first broken invariant, or an empty string when all hold.
std::string TZNTBlobManager::VerifyKindInvariants() {
  const uint32_t next_new = Header().next_new_block;
  const uint32_t size = BlockSizeBytes();
  std::vector<uint8_t> scratch;
  // The base has checked that the free chain stays in the file and ends.
  std::vector<bool> free(next_new, false);
  for (uint32_t n = Header().first_free_block; n != 0 && n < next_new;) {
    free[n] = true;
    n = LoadLE32(PeekBlock(n, scratch));
  }
  // Per-block fields are gathered in one pass so the later passes work from arrays alone.
  std::vector<uint32_t> link(next_new, 0), linked_from(next_new, 0);
  std::vector<uint8_t> type(next_new, 0);
  std::vector<uint32_t> data(next_new, 0), total(next_new, 0);
  for (uint32_t n = 1; n < next_new; ++n) {
    if (free[n]) continue;
    const uint8_t* b = PeekBlock(n, scratch);
    if (b == nullptr) return "BLOB block " + std::to_string(n) + " missing from the file";
    const std::string name = "BLOB block " + std::to_string(n);
    type[n] = b[kOffType];
    if (type[n] != kZNTBlobFirst && type[n] != kZNTBlobContinuation)
      return name + " has type " + std::to_string(type[n]);
    const uint32_t header =
        type[n] == kZNTBlobFirst ? kZNTBlobFirstHeader : kZNTBlobContinuationHeader;
    data[n] = LoadLE32(b + (type[n] == kZNTBlobFirst ? kOffFirstLength : kOffNextLength));
    if (data[n] > size - header) return name + " holds more data than fits";
    if (type[n] == kZNTBlobFirst) total[n] = LoadLE32(b + kOffTotal);
    link[n] = LoadLE32(b);
    if (link[n] >= next_new) return name + " links past the file's end";
  }
  for (uint32_t n = 1; n < next_new; ++n) {
    const uint32_t to = link[n];
    if (free[n] || to == 0) continue;
    const std::string name = "BLOB block " + std::to_string(n);
    // A live block must never link into the free list.
    if (free[to]) return name + " links to free block " + std::to_string(to);
    if (type[to] != kZNTBlobContinuation)
      return name + " links to first block " + std::to_string(to);
    // Each continuation block has exactly one predecessor.
    if (linked_from[to] != 0) return "BLOB block " + std::to_string(to) + " is in two chains";
    linked_from[to] = n;
  }
  for (uint32_t n = 1; n < next_new; ++n) {
    if (free[n]) continue;
    // A continuation no live block links to is stranded.
    if (type[n] == kZNTBlobContinuation && linked_from[n] == 0)
      return "BLOB block " + std::to_string(n) + " belongs to no chain";
    if (type[n] != kZNTBlobFirst) continue;
    // Links are unique and lead to continuation blocks only, so this ends.
    uint64_t carried = 0;
    // carried is 64-bit, so summing many data lengths cannot wrap before the comparison.
    for (uint32_t m = n; m != 0 && carried < total[n]; m = link[m]) carried += data[m];
    if (carried < total[n])
      return "the chain of BLOB block " + std::to_string(n) + " carries less than its total";
  }
  return {};
}

// ---------------------------------------------------------------------------
// Row values

void TZNTBlobValue::Bind(int32_t row_id, TZNTBlobRef ref, bool has_value) noexcept {
  // Rebinding drops cached bytes and any unstored change, so the next Bytes call reads from the
  // blob file.
  row_id_ = row_id;
  ref_ = ref;
  has_value_ = has_value;
  loaded_ = changed_ = false;
  bytes_.clear();
}

const std::string& TZNTBlobValue::Bytes() {
  if (!loaded_) {
    bytes_.clear();
    if (has_value_ && ref_.first_block != 0 && ref_.length > 0)
      bytes_ = blobs_.ReadBlob(row_id_, ref_, level_ > 0);
    loaded_ = true;
  }
  return bytes_;
}

void TZNTBlobValue::SetBytes(std::string_view bytes, bool null) {
  // Null is held as empty bytes; loaded_ is set so Bytes returns this value instead of reading the
  // old stored one.
  bytes_.assign(null ? std::string_view() : bytes);
  has_value_ = !null;
  loaded_ = changed_ = true;
}

TZNTBlobRef TZNTBlobValue::Store(int32_t row_id) {
  row_id_ = row_id;
  // An unchanged value returns the bound reference without touching the file.
  if (!changed_) return ref_;
  blobs_.WriteBlob(row_id, ref_, level_,
                   has_value_ ? std::string_view(bytes_) : std::string_view());
  changed_ = false;
  return ref_;
}

}  // namespace znt
