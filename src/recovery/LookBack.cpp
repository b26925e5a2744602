#include "recovery/LookBack.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace glimwick::recovery {

void LookBack::Free::operator()(char* p) const {
    std::free(p);
}

void LookBack::append(std::string_view data) {
    end_ += data.size();
    if (capacity_ == 0 || data.empty())
        return;
    if (!ring_) {
        // Address space only, in huge pages where the system allows: pages
        // are touched as bytes come, and a small page fault per 4 KiB would
        // cost more than the copying.
        constexpr std::size_t kHugePage = std::size_t(2) << 20;
        capacity_ = (capacity_ + kHugePage - 1) / kHugePage * kHugePage;
        void* memory = nullptr;
        if (posix_memalign(&memory, kHugePage, capacity_) != 0)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(memory, capacity_, MADV_HUGEPAGE);
#endif
        ring_.reset(static_cast<char*>(memory));
    }
    if (data.size() > capacity_)
        data = data.substr(data.size() - capacity_);
    while (!data.empty()) {
        // Until the ring is full, head_ == size_ and it grows.
        const std::size_t room = size_ < capacity_ ? capacity_ - head_ : size_ - head_;
        const std::size_t n = std::min(data.size(), room);
        std::memcpy(ring_.get() + head_, data.data(), n);
        head_ += n;
        size_ = std::max(size_, head_);
        if (head_ == capacity_)
            head_ = 0;
        data.remove_prefix(n);
    }
    held_ = size_;
}

std::string LookBack::copy(std::uint64_t from, std::size_t n) const {
    std::string out;
    read(from, from + n, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

}  // namespace glimwick::recovery
