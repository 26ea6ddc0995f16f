// A byte vector whose growth leaves the new bytes uninitialised: inflate writes every byte it
// keeps and cuts the buffer back to what it wrote, so zero-filling a multi-megabyte output
// first would be pure cost.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvid::zip {

// std::allocator, except that value-initialisation without arguments (what resize() asks for)
// becomes default-initialisation: no bytes are written.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Bytes that resize() leaves unwritten; otherwise a std::vector<std::uint8_t>.
using ByteBuffer = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

}  // namespace morvid::zip
