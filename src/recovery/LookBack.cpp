#include "recovery/LookBack.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace glimwick::recovery {

void LookBack::append(std::string_view data) {
    end_ += data.size();
    if (capacity_ == 0)
        return;
    if (data.size() > capacity_)
        data = data.substr(data.size() - capacity_);
    if (ring_.size() < capacity_) {
        if (ring_.capacity() < capacity_)
            ring_.reserve(capacity_);  // address space only: pages are touched as bytes come
        // Still growing: the ring is not yet wrapped, head_ == ring_.size().
        const std::size_t grow = std::min(capacity_ - ring_.size(), data.size());
        ring_.insert(ring_.end(), data.begin(), data.begin() + std::ptrdiff_t(grow));
        head_ = ring_.size() % capacity_;
        held_ = ring_.size();
        data.remove_prefix(grow);
    }
    while (!data.empty()) {
        const std::size_t n = std::min(data.size(), ring_.size() - head_);
        std::memcpy(ring_.data() + head_, data.data(), n);
        head_ = (head_ + n) % ring_.size();
        data.remove_prefix(n);
        held_ = ring_.size();
    }
}

std::string LookBack::copy(std::uint64_t from, std::size_t n) const {
    std::string out;
    read(from, from + n, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

}  // namespace glimwick::recovery
