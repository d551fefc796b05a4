// The one pattern of every online-services component: an object behind one
// interface, made by its factory through the component registry, counted and
// destroyed in one way. A component class derives from CVComponent (or
// CVSingletonComponent) over its interface and names its interface id in a
// static member kInterfaceId; its factory's CreateInstance is then one line.
//
// Storage: one VNew block of one element (count word in front, the object
// zero-filled before its constructor runs), freed as one unit by the last
// Release. Counts are atomic, since singletons are shared by components that
// run on Java threads, the HTTP socket thread and the long-link thread; the
// values are those of plain counting.
#ifndef FRAMEWORK_SERVICES_VCOMPONENT_H
#define FRAMEWORK_SERVICES_VCOMPONENT_H

#include <atomic>
#include <cstdint>

#include "core/VInterface.h"
#include "vos/VMem.h"
#include "vos/VString.h"

namespace _tamsu_framework {

// Whether iid reads the ASCII id, compared unit by unit (no conversion, so
// the test allocates nothing and cannot fail for want of memory).
inline bool IsInterfaceId(CVString const& iid, const char* id) {
    int n = iid.GetLength();
    for (int i = 0; i < n; ++i) {
        if (id[i] == '\0' || iid.GetAt(i) != static_cast<unsigned char>(id[i])) return false;
    }
    return id[n] == '\0';
}

// Derived: the component class (final, default-constructible, with
// `static const char kInterfaceId[]`); Interface: its interface class.
// Derived may define `void BeforeDestroy()`, run by the last Release before
// the destructor (the sub-searches' UnInit).
template <class Derived, class Interface>
class CVComponent : public Interface {
public:
    CVComponent(const CVComponent&) = delete;
    CVComponent& operator=(const CVComponent&) = delete;

    // Hands out this component with one more reference for its own interface
    // id; V_E_NOTIMPL (count and *out unchanged) for any other id or a null out.
    VHRESULT QueryInterface(CVString const& iid, void** out) override {
        if (out == nullptr || !IsInterfaceId(iid, Derived::kInterfaceId)) return V_E_NOTIMPL;
        AddRef();
        *out = static_cast<Interface*>(this);
        return V_S_OK;
    }
    // Adds one reference; answers the new count.
    int AddRef() override { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops one reference; answers the new count. At 0 the component is
    // destroyed (after BeforeDestroy) and must not be used again.
    int Release() override {
        int left = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            Derived* self = static_cast<Derived*>(this);
            self->BeforeDestroy();
            Derived::OnDestroy(self);
            _tamsu_vi::VDelete(self);
        }
        return left;
    }

    // The factory's steps: a null out or another interface id answers
    // V_E_NOTIMPL and makes nothing; so does an allocation that fails (with
    // *out set to null). Otherwise *out holds the one reference.
    static VHRESULT CreateInstance(CVString const& iid, void** out) {
        if (out == nullptr || !IsInterfaceId(iid, Derived::kInterfaceId)) return V_E_NOTIMPL;
        Derived* made = _tamsu_vi::VNew<Derived>(1, __FILE__, __LINE__);
        if (made == nullptr) {
            *out = nullptr;
            return V_E_NOTIMPL;
        }
        VHRESULT result = made->QueryInterface(iid, out);
        if (result != V_S_OK) {
            _tamsu_vi::VDelete(made);
            *out = nullptr;
        }
        return result;
    }

    // Current count, for tests and diagnostics.
    int RefCount() const { return m_nRefCount.load(std::memory_order_relaxed); }

    // Hooks with empty defaults; a component hides them with its own.
    void BeforeDestroy() {}
    static void OnDestroy(Derived*) {}

protected:
    CVComponent() = default;
    ~CVComponent() = default;

private:
    std::atomic<int32_t> m_nRefCount{0};  // 0 after construction; the factory's QueryInterface makes it 1
};

// A component of which the process has at most one: GetInstance makes it on
// first use, the factory hands it out with one more reference, and the last
// Release destroys it and clears the instance, so the next factory call makes
// a fresh one.
template <class Derived, class Interface>
class CVSingletonComponent : public CVComponent<Derived, Interface> {
public:
    // The one instance, made on first use; null when it cannot be made.
    static Derived* GetInstance() {
        Derived* current = s_instance.load(std::memory_order_acquire);
        if (current != nullptr) return current;
        Derived* made = _tamsu_vi::VNew<Derived>(1, __FILE__, __LINE__);
        if (made == nullptr) return nullptr;
        if (!s_instance.compare_exchange_strong(current, made, std::memory_order_acq_rel)) {
            _tamsu_vi::VDelete(made);
            return current;
        }
        return made;
    }
    // The factory's steps for a singleton: no allocation of its own.
    static VHRESULT CreateInstance(CVString const& iid, void** out) {
        if (out == nullptr || !IsInterfaceId(iid, Derived::kInterfaceId)) return V_E_NOTIMPL;
        Derived* instance = GetInstance();
        if (instance == nullptr) {
            *out = nullptr;
            return V_E_NOTIMPL;
        }
        return instance->QueryInterface(iid, out);
    }
    // The instance while one lives, else null; makes nothing.
    static Derived* CurrentInstance() { return s_instance.load(std::memory_order_acquire); }
    // Run by the last Release: the next GetInstance makes a fresh instance.
    static void OnDestroy(Derived* self) {
        Derived* expected = self;
        s_instance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }

protected:
    CVSingletonComponent() = default;
    ~CVSingletonComponent() = default;

private:
    static std::atomic<Derived*> s_instance;
};

template <class Derived, class Interface>
std::atomic<Derived*> CVSingletonComponent<Derived, Interface>::s_instance{nullptr};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_VCOMPONENT_H
