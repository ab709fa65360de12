// Memory that ends right before an inaccessible page: a buffer whose last allowed element is
// the last byte the module may touch, so one element too far faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>

namespace tarqdet_test {

template <typename T>
class Guarded {
  public:
    // count elements, the last of them ending where the guard page begins.  With count 0 the
    // data pointer is the guard page itself.
    explicit Guarded(size_t count) : count_(count) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t bytes = count * sizeof(T);
        usable_ = (bytes + page_ - 1) / page_ * page_;
        mapping_ = mmap(nullptr, usable_ + page_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping_ == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        guard_ = static_cast<unsigned char*>(mapping_) + usable_;
        if (mprotect(guard_, page_, PROT_NONE) != 0) {
            throw std::runtime_error("mprotect failed");
        }
        data_ = reinterpret_cast<T*>(guard_ - bytes);
    }
    ~Guarded() { munmap(mapping_, usable_ + page_); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T* data() { return data_; }
    size_t size() const { return count_; }
    std::span<T> span() { return {data_, count_}; }

    void fill(T value) {
        for (size_t i = 0; i < count_; i++) {
            data_[i] = value;
        }
    }
    // Makes the accessible part read-only, for input the module must not change.
    void seal() {
        if (usable_ != 0 && mprotect(mapping_, usable_, PROT_READ) != 0) {
            throw std::runtime_error("mprotect failed");
        }
    }

  private:
    size_t count_;
    size_t page_ = 0;
    size_t usable_ = 0;
    void* mapping_ = nullptr;
    unsigned char* guard_ = nullptr;
    T* data_ = nullptr;
};

// A read-only copy of 16-bit text whose last character (a terminator, or a list's end marker)
// is the last character before the guard page.
class GuardedText {
  public:
    explicit GuardedText(std::u16string_view text) : memory_(text.size()) {
        std::memcpy(memory_.data(), text.data(), text.size() * sizeof(char16_t));
        memory_.seal();
    }
    const char16_t* get() { return memory_.data(); }

  private:
    Guarded<char16_t> memory_;
};

}  // namespace tarqdet_test
