// A growing array of plain values kept in blocks allocated whole, so that its
// memory is known at every moment (a deque's or a vector's is not: a vector
// doubles, and a copy made to shrink either holds both at once). A block is
// counted in whole pages, as a large allocation takes them; one not yet
// written is not resident, yet it is counted all the same.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace sim::web {

template <typename T>
class BlockArray {
  public:
    // Blocks of `bytesEach` rounded down to whole pages, less the allocator's
    // header; one page at the least.
    explicit BlockArray(std::size_t bytesEach)
        : blockBytes_(std::max<std::size_t>(bytesEach / kPage, 1) * kPage), each_((blockBytes_ - kHeader) / sizeof(T)) {}

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return blocks_[i / each_][i % each_]; }
    const T& operator[](std::size_t i) const { return blocks_[i / each_][i % each_]; }

    void push_back(const T& value) {
        if (size_ == blocks_.size() * each_) blocks_.emplace_back(new T[each_]);
        (*this)[size_++] = value;
    }
    // Keeps the first `count` (no more than there are); the blocks past them are let go.
    void keepFirst(std::size_t count) {
        size_ = std::min(count, size_);
        blocks_.resize((size_ + each_ - 1) / each_);
    }
    // What `more` values added would bring the memory to.
    std::size_t bytesWith(std::size_t more) const { return (size_ + more + each_ - 1) / each_ * blockBytes_; }
    std::size_t bytes() const { return bytesWith(0); }

  private:
    static constexpr std::size_t kPage = 4096, kHeader = 16;
    const std::size_t blockBytes_, each_;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace sim::web
