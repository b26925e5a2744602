#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace glimwick::recovery {

// The most recent bytes of a stream, up to a fixed size, by their offset in
// the stream. Grows as bytes come, up to its capacity, then wraps.
class LookBack {
public:
    explicit LookBack(std::size_t capacity) : capacity_(capacity) {}

    void append(std::string_view data);
    std::uint64_t begin() const { return end_ - held_; }  // offset of the oldest byte held
    std::uint64_t end() const { return end_; }
    // Calls visit with the held bytes of [from, to), in at most two pieces.
    template <typename Visit>
    void read(std::uint64_t from, std::uint64_t to, Visit&& visit) const;
    // The held bytes of [from, from + n) copied, fewer where not held.
    std::string copy(std::uint64_t from, std::size_t n) const;

private:
    struct Free {
        void operator()(char* p) const;
    };

    std::size_t capacity_;
    std::unique_ptr<char[], Free> ring_;
    std::size_t size_ = 0;  // bytes of the ring in use: grows to capacity_
    std::size_t head_ = 0;  // where the next byte goes
    std::size_t held_ = 0;
    std::uint64_t end_ = 0;
};

template <typename Visit>
void LookBack::read(std::uint64_t from, std::uint64_t to, Visit&& visit) const {
    if (from < begin())
        from = begin();
    if (to > end_)
        to = end_;
    while (from < to) {
        // Ring index of offset `from`.
        const std::size_t back = std::size_t(end_ - from);
        const std::size_t at = (head_ + size_ - back) % size_;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(to - from, size_ - at));
        visit(std::string_view(ring_.get() + at, n));
        from += n;
    }
}

}  // namespace glimwick::recovery
