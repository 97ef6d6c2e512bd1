/*
 * Implements the MD5 digest and the Blowfish cipher, loading words little-endian for MD5 and
 * big-endian for Blowfish blocks. TZNTDigest collects fed bytes in a 64-byte buffer and runs
 * Transform on each full block. Final pads the message through the same Update path before
 * emitting the state. TZNTBlowfish keys its P and S tables by enciphering with the partly keyed
 * tables themselves, so SetKey must run before Encrypt or Decrypt means anything. The digest-keyed
 * SetKey shares a mutex-guarded cache of four recent schedules across every instance, and Encrypt,
 * EncryptUnits and Decrypt all chain blocks in CBC mode from a zero vector.
 */
#include "zntcrypto.h"

#include <array>
#include <cassert>
#include <cstring>
#include <memory>
#include <mutex>

namespace znt {

namespace {

#include "zntblowfishtables.inc"

// floor(|sin(i + 1)| * 2^32), the additive constant of MD5 step i.
constexpr uint32_t kMD5Sine[64] = {
  0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
  0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
  0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
  0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
  0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
  0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
  0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
  0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Left rotation amounts, four per round.
constexpr int kMD5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, since a shift by 32 is undefined for uint32_t; MD5 passes only 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }

// Byte 0 is least significant, so the bytes 01 02 03 04 load as 0x04030201.
inline uint32_t LoadLE(const unsigned char* p) noexcept {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLE(unsigned char* p, uint32_t v) noexcept {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Byte 0 is most significant, so the bytes 01 02 03 04 load as 0x01020304.
inline uint32_t LoadBE(const unsigned char* p) noexcept {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void StoreBE(unsigned char* p, uint32_t v) noexcept {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace

// --- TZNTDigest ---------------------------------------------------------------------------------

void TZNTDigest::Reset() noexcept {
  // MD5's fixed starting state; zeroing length_ and buffered_ makes the next Update begin a fresh
  // message.
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  length_ = 0;
  buffered_ = 0;
}

void TZNTDigest::Transform(const unsigned char* block) noexcept {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // Sixty-four steps in four rounds of sixteen; each round has its own mixing function f, word
  // order k and rotation amounts.
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;
      // k walks the words with stride 5 from 1: step 16 uses x[1], step 17 uses x[6], step 18 uses
      // x[11].
      case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) & 15; break;
      case 2: f = b ^ c ^ d; k = (3 * i + 5) & 15; break;
      default: f = c ^ (b | ~d); k = (7 * i) & 15; break;
    }
    const uint32_t rotated = RotateLeft(a + f + x[k] + kMD5Sine[i], kMD5Shift[round][i & 3]);
    // The registers shift one place (a takes d, d takes c, c takes b) while b gains the rotated
    // sum, so the order of these assignments matters.
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  // The block's result is added onto the chaining state word by word, not substituted for it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void TZNTDigest::Update(const void* data, size_t size) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  // length_ also counts the padding Final feeds, but Final reads it before padding.
  length_ += size;
  // First top up a partly filled buffer; if the input cannot complete it, return with the bytes
  // held.
  if (buffered_ > 0) {
    const size_t take = size < 64 - buffered_ ? size : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    size -= take;
    if (buffered_ < 64) return;
    Transform(buffer_);
    buffered_ = 0;
  }
  // Whole blocks are transformed straight from the caller's bytes, and only the tail under 64
  // bytes is copied for the next call.
  for (; size >= 64; p += 64, size -= 64) Transform(p);
  if (size > 0) std::memcpy(buffer_, p, size);
  buffered_ = size;
}

TZNTDigest::TValue TZNTDigest::Final() noexcept {
  // Padding is a 1 bit, zeros up to 56 bytes modulo 64, then the bit length.
  const uint64_t bits = length_ * 8;
  // 0x80 is the single 1 bit after the message; 72 bytes cover the longest padding, 64 plus the
  // 8-byte length.
  unsigned char pad[72] = {0x80};
  // With 10 bytes buffered, 46 pad bytes plus the length make 64, one last block; with 60
  // buffered, 60 pad bytes plus the length make 68, closing this block and one more.
  const size_t padLength = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i) pad[padLength + i] = static_cast<unsigned char>(bits >> (8 * i));
  Update(pad, padLength + 8);
  TValue digest;
  for (int i = 0; i < 4; ++i) StoreLE(digest.data() + 4 * i, state_[i]);
  Reset();
  return digest;
}

TZNTDigest::TValue TZNTDigest::Compute(std::string_view bytes) noexcept {
  TZNTDigest digest;
  digest.Update(bytes);
  return digest.Final();
}

std::string TZNTDigest::ToHex(const TValue& digest) {
  // Each byte gives its high nibble first, so 0xA5 becomes "a5".
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * kSize);
  for (uint8_t byte : digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

// --- TZNTBlowfish -------------------------------------------------------------------------------

TZNTBlowfish::TZNTBlowfish() noexcept {
  std::memcpy(p_, kInitialP, sizeof p_);
  std::memcpy(s_, kInitialS, sizeof s_);
}

TZNTBlowfish::TZNTBlowfish(std::string_view key) noexcept { SetKey(key); }

TZNTBlowfish::TZNTBlowfish(const TZNTDigest::TValue& key) noexcept { SetKey(key); }

void TZNTBlowfish::SetKey(const TZNTDigest::TValue& key) noexcept {
  // Every table file a statement opens keys its cipher with the database's
  // password digest, and the schedule (521 encipherments) cost a fifth of a
  // small query; the last few schedules are kept and copied instead.
  struct TSchedule {
    TZNTDigest::TValue key;
    uint32_t p[18];
    uint32_t s[4][256];
  };
  // These statics are shared by every instance and thread; the mutex guards recent and next, and
  // slots are reused round-robin, so a fifth new key overwrites the first.
  static std::mutex mutex;
  static std::array<std::unique_ptr<TSchedule>, 4> recent;
  static size_t next = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& r : recent) {
      if (r != nullptr && r->key == key) {
        std::memcpy(p_, r->p, sizeof p_);
        std::memcpy(s_, r->s, sizeof s_);
        return;
      }
    }
  }
  // The schedule runs outside the lock so other threads are not held up; two threads missing on
  // the same key may each compute and store it.
  SetKey(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  auto made = std::make_unique<TSchedule>();
  made->key = key;
  std::memcpy(made->p, p_, sizeof p_);
  std::memcpy(made->s, s_, sizeof s_);
  std::lock_guard<std::mutex> lock(mutex);
  recent[next] = std::move(made);
  next = (next + 1) % recent.size();
}

void TZNTBlowfish::SetKey(std::string_view key) noexcept {
  // A key of zero bytes or more than 56 is caught only by this assertion.
  assert(key.size() >= kMinKeySize && key.size() <= kMaxKeySize);
  std::memcpy(p_, kInitialP, sizeof p_);
  std::memcpy(s_, kInitialS, sizeof s_);
  if (key.empty()) return;  // only reachable without assertions; leaves the tables unkeyed

  // The key, repeated cyclically, is folded into the P-array 32 bits at a time.
  size_t k = 0;
  // Each P entry takes the next four key bytes big-endian, k wrapping to 0 at the key's end: key
  // "ab" gives the bytes a, b, a, b for every entry.
  for (uint32_t& p : p_) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      word = (word << 8) | static_cast<unsigned char>(key[k]);
      if (++k == key.size()) k = 0;
    }
    p ^= word;
  }
  // Then every entry is replaced, in order, by the running encipherment of a zero block.
  uint32_t l = 0, r = 0;
  // Each encipherment uses the tables as updated so far, so the order of replacement is part of
  // the schedule: 9 blocks fill the 18 P entries, then 512 fill the S-boxes, 521 in all.
  for (size_t i = 0; i < 18; i += 2) {
    EncryptBlock(l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  for (auto& box : s_) {
    for (size_t i = 0; i < 256; i += 2) {
      EncryptBlock(l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  }
}

void TZNTBlowfish::EncryptBlock(uint32_t& l, uint32_t& r) const noexcept {
  uint32_t xl = l, xr = r;
  for (int i = 0; i < 16; i += 2) {
    xl ^= p_[i];
    xr ^= F(xl);
    xr ^= p_[i + 1];
    xl ^= F(xr);
  }
  // Crossing the halves undoes the last round's swap, and P entries 16 and 17 whiten the output.
  l = xr ^ p_[17];
  r = xl ^ p_[16];
}

void TZNTBlowfish::DecryptBlock(uint32_t& l, uint32_t& r) const noexcept {
  uint32_t xl = l, xr = r;
  // The same rounds with the P entries in reverse, 17 down to 2, so entries 0 and 1 finish the
  // block.
  for (int i = 17; i > 1; i -= 2) {
    xl ^= p_[i];
    xr ^= F(xl);
    xr ^= p_[i - 1];
    xl ^= F(xr);
  }
  l = xr ^ p_[0];
  r = xl ^ p_[1];
}

void TZNTBlowfish::Encrypt(void* data, size_t size) const noexcept {
  assert(size % kBlockSize == 0);
  auto* p = static_cast<unsigned char*>(data);
  // Each plaintext block is XORed with the previous ciphertext, which chainL and chainR hold after
  // EncryptBlock.
  uint32_t chainL = 0, chainR = 0;
  // A trailing group under 8 bytes ends the loop and is left untouched.
  for (; size >= kBlockSize; p += kBlockSize, size -= kBlockSize) {
    chainL ^= LoadBE(p);
    chainR ^= LoadBE(p + 4);
    EncryptBlock(chainL, chainR);
    StoreBE(p, chainL);
    StoreBE(p + 4, chainR);
  }
}

void TZNTBlowfish::EncryptUnits(void* data, size_t unit_size, size_t units) const noexcept {
  auto* base = static_cast<unsigned char*>(data);
  size_t u = 0;
  for (; u + 4 <= units; u += 4) {
    unsigned char* q[4];
    uint32_t cl[4] = {0, 0, 0, 0}, cr[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) q[k] = base + (u + k) * unit_size;
    // Only whole blocks of a unit are enciphered; a tail under 8 bytes stays as it is.
    for (size_t off = 0; off + kBlockSize <= unit_size; off += kBlockSize) {
      for (int k = 0; k < 4; ++k) {
        // The first round's XOR with P entry 0 is folded into the load, so each round below XORs
        // in the next entry together with F.
        cl[k] ^= LoadBE(q[k] + off) ^ p_[0];
        cr[k] ^= LoadBE(q[k] + off + 4);
      }
      for (int i = 0; i < 16; i += 2) {
        // This is EncryptBlock's loop shifted by one entry: after the pass with i equal to 14, cl
        // already holds its XOR with entry 16.
        const uint32_t j = p_[i + 1], k2 = p_[i + 2];
        cr[0] ^= F(cl[0]) ^ j, cr[1] ^= F(cl[1]) ^ j, cr[2] ^= F(cl[2]) ^ j, cr[3] ^= F(cl[3]) ^ j;
        cl[0] ^= F(cr[0]) ^ k2, cl[1] ^= F(cr[1]) ^ k2, cl[2] ^= F(cr[2]) ^ k2,
            cl[3] ^= F(cr[3]) ^ k2;
      }
      for (int k = 0; k < 4; ++k) {
        // Only P entry 17 remains, on the half that becomes the left output; the ciphertext is
        // stored and kept as this unit's next chain value.
        const uint32_t l = cr[k] ^ p_[17], r = cl[k];
        cl[k] = l;
        cr[k] = r;
        StoreBE(q[k] + off, l);
        StoreBE(q[k] + off + 4, r);
      }
    }
  }
  // Units left after the groups of four go through Encrypt singly, their size rounded down to
  // whole blocks: with 6 units, units 4 and 5.
  for (; u < units; ++u) Encrypt(base + u * unit_size, unit_size - unit_size % kBlockSize);
}

void TZNTBlowfish::Decrypt(void* data, size_t size) const noexcept {
  assert(size % kBlockSize == 0);
  auto* p = static_cast<unsigned char*>(data);
  uint32_t chainL = 0, chainR = 0;
  // Deciphering a CBC unit has no chain between the block ciphers, so four
  // blocks go through the rounds side by side and their table lookups
  // overlap instead of waiting on each other.
  constexpr size_t kGroup = 4 * kBlockSize;
  for (; size >= kGroup; p += kGroup, size -= kGroup) {
    uint32_t c[8];
    // Stores below overwrite the ciphertext in place, and each plaintext needs the previous
    // block's ciphertext, so the words are kept in c.
    for (int i = 0; i < 8; ++i) c[i] = LoadBE(p + 4 * i);
    uint32_t l0 = c[0], r0 = c[1], l1 = c[2], r1 = c[3];
    uint32_t l2 = c[4], r2 = c[5], l3 = c[6], r3 = c[7];
    // DecryptBlock's rounds for four blocks at once, with P entry i-1 folded into the XOR with F.
    for (int i = 17; i > 1; i -= 2) {
      const uint32_t k = p_[i], j = p_[i - 1];
      l0 ^= k, l1 ^= k, l2 ^= k, l3 ^= k;
      r0 ^= F(l0) ^ j, r1 ^= F(l1) ^ j, r2 ^= F(l2) ^ j, r3 ^= F(l3) ^ j;
      l0 ^= F(r0), l1 ^= F(r1), l2 ^= F(r2), l3 ^= F(r3);
    }
    // Each output is the deciphered block, crossed and whitened by P entries 0 and 1, XORed with
    // the previous ciphertext: chainL and chainR for the first block, c[0] to c[5] for the rest.
    StoreBE(p, r0 ^ p_[0] ^ chainL);
    StoreBE(p + 4, l0 ^ p_[1] ^ chainR);
    StoreBE(p + 8, r1 ^ p_[0] ^ c[0]);
    StoreBE(p + 12, l1 ^ p_[1] ^ c[1]);
    StoreBE(p + 16, r2 ^ p_[0] ^ c[2]);
    StoreBE(p + 20, l2 ^ p_[1] ^ c[3]);
    StoreBE(p + 24, r3 ^ p_[0] ^ c[4]);
    StoreBE(p + 28, l3 ^ p_[1] ^ c[5]);
    chainL = c[6];
    chainR = c[7];
  }
  // The up to three blocks left after the groups are deciphered singly with the same chaining.
  for (; size >= kBlockSize; p += kBlockSize, size -= kBlockSize) {
    const uint32_t cipherL = LoadBE(p), cipherR = LoadBE(p + 4);
    uint32_t l = cipherL, r = cipherR;
    DecryptBlock(l, r);
    StoreBE(p, l ^ chainL);
    StoreBE(p + 4, r ^ chainR);
    chainL = cipherL;
    chainR = cipherR;
  }
}

}  // namespace znt
