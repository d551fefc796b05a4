/*
 * Intrusive strong count: increments are relaxed, and the decrement that takes it from one to zero
 * uses acquire-release ordering and deletes the object.
 */
#include <utils/RefBase.h>

namespace android {

RefBase::RefBase() : mStrong(0) {}

RefBase::~RefBase() = default;

void RefBase::incStrong() const { mStrong.fetch_add(1, std::memory_order_relaxed); }

void RefBase::decStrong() const {
    if (mStrong.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t RefBase::getStrongCount() const { return mStrong.load(std::memory_order_relaxed); }

}  // namespace android
