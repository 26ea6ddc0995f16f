// The interner and the integer map of the fold's tables.
#include <cstring>

#include "fold/fold_tables.hpp"

namespace morvid::fold {

namespace {

// Odd 64-bit multiplier shared by the text hash and by IntMap's key scrambling.
constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;

// Folds the high half into the low half, multiplies and folds again, so the low bits (the slot
// index) and the high bits (the tag) both depend on every input bit.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return h;
}

// Eight bytes at a time: ids and hashes are long, and only equality matters.
std::uint64_t hash_of(UnitsView s) {
  const char* p = reinterpret_cast<const char*>(s.data());
  std::size_t n = s.size() * sizeof(char16_t);
  // The byte length seeds the hash because the tail is zero-padded: "a" and "a" followed by a zero
  // unit fill the same word but start from different seeds.
  std::uint64_t h = n * kMul;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  // Units are two bytes, so the tail left here is 2, 4 or 6 bytes, copied into a zeroed word.
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * kMul;
  }
  return mix(h);
}

constexpr char16_t kEmpty[] = u"";

}  // namespace

// The slot count must stay a power of two for the masks. Interning the empty text first gives it
// symbol 0, which is what empty_text() returns.
Interner::Interner() : slots_(4096, 0) {
  intern(UnitsView(kEmpty, 0));
}

// Linear probing returns either the slot holding `s` or the first free slot, where it would go.
// The loop always ends because insert keeps at most half the slots full.
std::size_t Interner::slot_of(UnitsView s, std::uint64_t h) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = h & 0xFFFFFFFF00000000ull;
  for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return i;
    // The tag check skips most text comparisons. The low half stores symbol + 1, so that symbol 0
    // still leaves the slot nonzero.
    if ((slot & 0xFFFFFFFF00000000ull) == tag && texts_[(slot & 0xFFFFFFFF) - 1] == s) return i;
  }
}

std::uint32_t Interner::insert(UnitsView s, std::uint64_t h, std::size_t slot) {
  const auto sym = static_cast<std::uint32_t>(texts_.size());
  texts_.push_back(s);
  hashes_.push_back(h);
  slots_[slot] = (h & 0xFFFFFFFF00000000ull) | (sym + 1);
  // Growth comes only after the slot is filled, so `slot` is still valid. For example, the 2049th
  // text in 4096 slots doubles the table to 8192.
  if (texts_.size() * 2 > slots_.size()) grow();
  return sym;
}

std::uint32_t Interner::intern(UnitsView s) {
  const std::uint64_t h = hash_of(s);
  const std::size_t slot = slot_of(s, h);
  // A text seen before keeps its first symbol and is never renumbered.
  if (slots_[slot] != 0) return static_cast<std::uint32_t>(slots_[slot] & 0xFFFFFFFF) - 1;
  return insert(s, h, slot);
}

std::uint32_t Interner::intern_owned(Units&& s) {
  const std::uint64_t h = hash_of(s);
  const std::size_t slot = slot_of(s, h);
  if (slots_[slot] != 0) return static_cast<std::uint32_t>(slots_[slot] & 0xFFFFFFFF) - 1;
  // std::deque keeps its elements in place on push_back, so the view stored in texts_ stays valid.
  owned_.push_back(std::move(s));
  return insert(owned_.back(), h, slot);
}

std::uint32_t Interner::find(UnitsView s) const {
  const std::size_t slot = slot_of(s, hash_of(s));
  return slots_[slot] == 0 ? kNone : static_cast<std::uint32_t>(slots_[slot] & 0xFFFFFFFF) - 1;
}

void Interner::grow() {
  // The stored full hashes place each entry again without comparing texts, since the entries are
  // already distinct.
  std::vector<std::uint64_t> old(slots_.size() * 2, 0);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t i = static_cast<std::size_t>(hashes_[(slot & 0xFFFFFFFF) - 1]) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

IntMap::IntMap(std::size_t expected) {
  // The capacity is a power of two, at least 1024 and at least twice `expected`. For example,
  // expected 700 needs 1400 slots and gets 2048.
  std::size_t cap = 1024;
  while (cap < expected * 2) cap *= 2;
  keys_.assign(cap, 0);
  values_.assign(cap, kNone);
  used_.assign(cap, 0);
}

std::size_t IntMap::slot_of(std::uint64_t key) const {
  const std::size_t mask = keys_.size() - 1;
  // Occupancy is kept in used_ rather than in the key, because key 0 is a valid key.
  for (std::size_t i = static_cast<std::size_t>(mix(key * kMul)) & mask;; i = (i + 1) & mask)
    if (!used_[i] || keys_[i] == key) return i;
}

std::uint32_t IntMap::find(std::uint64_t key) const {
  const std::size_t i = slot_of(key);
  return used_[i] ? values_[i] : kNone;
}

std::uint32_t IntMap::try_emplace(std::uint64_t key, std::uint32_t value) {
  std::size_t i = slot_of(key);
  // A used slot whose value is kNone is a removed entry. It takes the new value, and count_ is not
  // raised again.
  if (used_[i]) {
    if (values_[i] == kNone) values_[i] = value;
    return values_[i];
  }
  used_[i] = 1;
  keys_[i] = key;
  values_[i] = value;
  // Grows once more than half the slots are used. Removed entries still count.
  if (++count_ * 2 > keys_.size()) grow();
  return value;
}

void IntMap::set(std::uint64_t key, std::uint32_t value) {
  const std::size_t i = slot_of(key);
  // A new key goes through try_emplace so that count_ and growth stay right. An existing key is
  // overwritten, and writing kNone removes it.
  if (!used_[i]) {
    try_emplace(key, value);
    return;
  }
  values_[i] = value;
}

void IntMap::grow() {
  std::vector<std::uint64_t> keys(keys_.size() * 2, 0);
  std::vector<std::uint32_t> values(keys_.size() * 2, kNone);
  std::vector<std::uint8_t> used(keys_.size() * 2, 0);
  keys.swap(keys_);
  values.swap(values_);
  used.swap(used_);
  // Every used slot is carried over, removed ones included, with its value.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!used[i]) continue;
    const std::size_t j = slot_of(keys[i]);
    used_[j] = 1;
    keys_[j] = keys[i];
    values_[j] = values[i];
  }
}

}  // namespace morvid::fold
