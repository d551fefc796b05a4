// A singleton component that knows whether it was handed out: its
// QueryInterface refuses (V_E_POINTER) on an object no factory handed out,
// so a caller holding a stale or stray pointer learns it instead of taking a
// reference to something that is being destroyed.
#ifndef FRAMEWORK_SERVICES_COMMON_TRACKEDSINGLETON_H
#define FRAMEWORK_SERVICES_COMMON_TRACKEDSINGLETON_H

#include <atomic>

#include "services/VComponent.h"

namespace _tamsu_framework {

constexpr VHRESULT V_E_POINTER = 0x80004003u;

template <class Derived, class Interface>
class CVTrackedSingleton : public CVSingletonComponent<Derived, Interface> {
    using Base = CVSingletonComponent<Derived, Interface>;

public:
    VHRESULT QueryInterface(CVString const& iid, void** out) override {
        if (s_handedOut.load(std::memory_order_acquire) == nullptr) return V_E_POINTER;
        return Base::QueryInterface(iid, out);
    }
    static VHRESULT CreateInstance(CVString const& iid, void** out) {
        if (out == nullptr || !IsInterfaceId(iid, Derived::kInterfaceId)) return V_E_NOTIMPL;
        Derived* instance = Base::GetInstance();
        if (instance == nullptr) {
            *out = nullptr;
            return V_E_NOTIMPL;
        }
        s_handedOut.store(instance, std::memory_order_release);
        return instance->QueryInterface(iid, out);
    }
    static void OnDestroy(Derived* self) {
        Base::OnDestroy(self);
        Derived* expected = self;
        s_handedOut.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    // The instance a factory handed out, or null.
    static Derived* HandedOut() { return s_handedOut.load(std::memory_order_acquire); }

protected:
    CVTrackedSingleton() = default;
    ~CVTrackedSingleton() = default;

private:
    static std::atomic<Derived*> s_handedOut;
};

template <class Derived, class Interface>
std::atomic<Derived*> CVTrackedSingleton<Derived, Interface>::s_handedOut{nullptr};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_COMMON_TRACKEDSINGLETON_H
