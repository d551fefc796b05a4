// Reference counting for binder objects: RefBase carries an atomic strong
// count and deletes the object when the last sp<> lets go. Interfaces inherit
// it virtually, so an object implementing several of them has one count.
#ifndef VI_PLATFORM_UTILS_REFBASE_H
#define VI_PLATFORM_UTILS_REFBASE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace android {

class RefBase {
public:
    // Adds one strong reference.
    void incStrong() const;
    // Drops one strong reference; the object is deleted when none is left.
    void decStrong() const;
    // The current number of strong references (for diagnostics and tests).
    int32_t getStrongCount() const;

    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

protected:
    RefBase();
    virtual ~RefBase();

private:
    mutable std::atomic<int32_t> mStrong;
};

// Strong pointer: holds one reference to a RefBase object while it lives.
template <typename T>
class sp {
public:
    sp() : m_ptr(nullptr) {}
    sp(std::nullptr_t) : m_ptr(nullptr) {}
    sp(T* other) : m_ptr(other) { acquire(); }
    sp(const sp<T>& other) : m_ptr(other.m_ptr) { acquire(); }
    sp(sp<T>&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <typename U>
    sp(U* other) : m_ptr(other) {
        acquire();
    }
    template <typename U>
    sp(const sp<U>& other) : m_ptr(other.get()) {
        acquire();
    }
    ~sp() { release(); }

    sp& operator=(const sp<T>& other) {
        T* old = m_ptr;
        m_ptr = other.m_ptr;
        acquire();
        if (old) old->decStrong();
        return *this;
    }
    sp& operator=(sp<T>&& other) noexcept {
        if (this != &other) {
            release();
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
        }
        return *this;
    }
    sp& operator=(T* other) {
        T* old = m_ptr;
        m_ptr = other;
        acquire();
        if (old) old->decStrong();
        return *this;
    }
    template <typename U>
    sp& operator=(const sp<U>& other) {
        T* p = other.get();
        return *this = p;
    }

    // Drops the reference and leaves the pointer null.
    void clear() {
        release();
        m_ptr = nullptr;
    }

    T* get() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    T* operator->() const { return m_ptr; }

private:
    void acquire() {
        if (m_ptr) m_ptr->incStrong();
    }
    void release() {
        if (m_ptr) m_ptr->decStrong();
    }

    T* m_ptr;
};

template <typename T, typename U>
bool operator==(const sp<T>& a, const sp<U>& b) {
    return a.get() == b.get();
}
template <typename T, typename U>
bool operator!=(const sp<T>& a, const sp<U>& b) {
    return a.get() != b.get();
}
template <typename T>
bool operator==(const sp<T>& a, std::nullptr_t) {
    return a.get() == nullptr;
}
template <typename T>
bool operator!=(const sp<T>& a, std::nullptr_t) {
    return a.get() != nullptr;
}
template <typename T>
bool operator==(std::nullptr_t, const sp<T>& a) {
    return a.get() == nullptr;
}
template <typename T>
bool operator!=(std::nullptr_t, const sp<T>& a) {
    return a.get() != nullptr;
}

}  // namespace android

#endif
