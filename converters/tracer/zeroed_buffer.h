// Large fixed buffers that read as zeros and cost nothing until written.
// Their memory comes from calloc: blocks this big are fresh pages mapped by
// the system on first touch, so a run over a small image touches only the
// pages it uses instead of clearing megabytes at start-up.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace tracer {

template <typename T>
class ZeroedBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "all-zero bytes must be a valid T");

 public:
  explicit ZeroedBuffer(std::size_t count)
      : m_data(static_cast<T*>(std::calloc(count, sizeof(T)))), m_size(count) {
    if (!m_data) throw std::bad_alloc();
  }

  T* data() { return m_data.get(); }
  const T* data() const { return m_data.get(); }
  T* begin() { return m_data.get(); }
  const T* begin() const { return m_data.get(); }
  T& operator[](std::size_t i) { return m_data.get()[i]; }
  const T& operator[](std::size_t i) const { return m_data.get()[i]; }
  std::size_t size() const { return m_size; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> m_data;
  std::size_t m_size;
};

}  // namespace tracer
