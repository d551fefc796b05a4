// The base of every component interface of the map framework, and the result
// codes that components, their factories and the registry answer.
//
// A component starts with a reference count of 0; its factory's call of
// QueryInterface makes it 1, so the creator holds the one reference. Each
// interface class gives every operation a body, so a component overrides only
// what it serves.
#ifndef FRAMEWORK_CORE_VINTERFACE_H
#define FRAMEWORK_CORE_VINTERFACE_H

#include <cstdint>

#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVString;

// Result of the registry, of every factory and of every QueryInterface.
typedef uint32_t VHRESULT;

// Success.
constexpr VHRESULT V_S_OK = 0;
// An interface id the component or factory does not serve, a null out-pointer,
// or an allocation that failed.
constexpr VHRESULT V_E_NOTIMPL = 0x80004001u;
// The default QueryInterface of an interface base that offers nothing itself.
constexpr VHRESULT V_E_NOINTERFACE = 0x80004002u;
// The registry: a class id registered already, or one not registered.
constexpr VHRESULT V_E_UNEXPECTED = 0x8000FFFFu;

// Factory function registered under a class id: hands out the component's
// interface iid through out.
typedef VHRESULT (*VComFactoryFunc)(CVString const& iid, void** out);

class IVInterface {
public:
    // Hands out the interface iid with one reference added; answers V_S_OK,
    // or a failure code with *out untouched.
    virtual VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) { return V_E_NOTIMPL; }
    // Drops one reference and answers the new count; the component is
    // destroyed when it reaches 0.
    virtual int Release() { return 0; }
    // Adds one reference and answers the new count.
    virtual int AddRef() { return 0; }

protected:
    // Components are destroyed by their own Release, never through this base.
    ~IVInterface() = default;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VINTERFACE_H
