// The favourites: the user's saved places and routes, kept on the device as a
// key/value store of JSON texts (one favourite bundle per key), with a key
// search, an update that replaces a value, and, when the store opens, the
// migration of favourites kept by older versions of the application. Made
// through the component registry (class id kFavriteClsid, interface id
// kFavriteIid) and driven from Java by the favourites natives.
#ifndef FRAMEWORK_SERVICES_FAVORITE_VFAVRITEINTERFACE_H
#define FRAMEWORK_SERVICES_FAVORITE_VFAVRITEINTERFACE_H

#include <cstdint>

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;

extern const char kFavriteClsid[];  // "tamsu_map_favrite_0"
extern const char kFavriteIid[];    // "tamsu_map_favrite_engine"

// Which older stores Load migrates: 1 places, 2 routes, others none.
typedef int32_t FavDataType;

// Every operation of the base answers 0 (QueryInterface V_E_NOINTERFACE).
class IVFavriteInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    // Opens the store (name under path, engine the store policy, the three
    // counts as the store takes them) and migrates the older stores of the
    // type found in path; 1 when the store opened, 0 for an empty path or a
    // failed open. Migration results are not reported.
    virtual int Load(CVString const& /*path*/, CVString const& /*name*/, CVString const& /*engine*/, int /*count1*/,
                     int /*count2*/, int /*count3*/) {
        return 0;
    }
    // Stores the bundle's JSON text under key, unless key is present.
    virtual bool Add(CVString& /*key*/, CVBundle& /*value*/) { return false; }
    // Chooses the migration of the next Load; 1.
    virtual int SetType(FavDataType /*type*/) { return 0; }
    // Replaces key's value; false (the old value kept) when key is missing
    // or the new value cannot be stored.
    virtual bool Update(CVString& /*key*/, CVBundle& /*value*/) { return false; }
    virtual bool Clear() { return false; }
    // Fills out from key's value; false when key is missing or its text is
    // not JSON.
    virtual bool GetValue(CVString& /*key*/, CVBundle& /*out*/) { return false; }
    virtual bool GetAll(CVArray<CVString>& /*keys*/) { return false; }
    virtual bool IsExist(CVString& /*key*/) { return false; }
    virtual bool Remove(CVString& /*key*/) { return false; }
    // Removes the whole store.
    virtual bool Delete() { return false; }
    virtual int GetLength() { return 0; }
    // The keys that begin with text (every key for ""), newest first, at most
    // max of them, into out; their number.
    virtual int GetRelations(CVString& /*text*/, CVArray<CVString>& /*out*/, int /*max*/) { return 0; }
    // The store's Close, reopen with the last arguments, and Flush.
    virtual int CloseCache() { return 0; }
    virtual int ResumeCache() { return 0; }
    virtual int SaveCache() { return 0; }

protected:
    ~IVFavriteInterface() = default;
};

class IVFavriteFactory {
public:
    // V_E_NOTIMPL for a null out or another interface id.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_FAVORITE_VFAVRITEINTERFACE_H
