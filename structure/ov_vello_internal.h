// Pieces shared by the structure operations.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/ov_alloc.h"
#include "structure/ov_vello.h"

namespace vello {

// A scratch table of one operation: taken from the heap through the platform layer,
// given back when the operation returns, read and written only within its bounds.
template <class T> class ScratchTable {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    explicit ScratchTable(int count)
        : data_(count > 0 ? static_cast<T*>(plat::ov_alloc(sizeof(T) * std::size_t(count)))
                          : nullptr),
          size_(data_ != nullptr ? count : 0) {}
    ~ScratchTable() { plat::ov_free(data_); }
    ScratchTable(const ScratchTable&) = delete;
    ScratchTable& operator=(const ScratchTable&) = delete;

    bool ok() const { return data_ != nullptr; }
    int size() const { return size_; }
    bool contains(int i) const { return i >= 0 && i < size_; }

    // Outside the table: get gives fallback, set writes nothing.
    T get(int i, T fallback = T{}) const { return contains(i) ? data_[i] : fallback; }
    void set(int i, const T& v) {
        if (contains(i)) data_[i] = v;
    }
    void fill(const T& v) {
        for (int i = 0; i < size_; ++i)
            data_[i] = v;
    }

  private:
    T* data_;
    int size_;
};

} // namespace vello
