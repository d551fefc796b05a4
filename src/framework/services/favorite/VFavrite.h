// The favourites component behind IVFavriteInterface: an SQLite key/value
// store of JSON texts, made in the constructor, and the migration of older
// stores that Load runs. The component takes no lock of its own (the store
// serialises itself); the favourites natives call it from one Java thread.
#ifndef FRAMEWORK_SERVICES_FAVORITE_VFAVRITE_H
#define FRAMEWORK_SERVICES_FAVORITE_VFAVRITE_H

#include "core/VDataStorageInterface.h"
#include "services/VComponent.h"
#include "services/favorite/VFavAdapter.h"
#include "services/favorite/VFavriteInterface.h"

namespace _tamsu_framework {

class CVFavrite final : public CVComponent<CVFavrite, IVFavriteInterface> {
public:
    static const char kInterfaceId[];

    CVFavrite();
    ~CVFavrite();

    int Load(CVString const& path, CVString const& name, CVString const& engine, int count1, int count2,
             int count3) override;
    bool Add(CVString& key, CVBundle& value) override;
    int SetType(FavDataType type) override;
    bool Update(CVString& key, CVBundle& value) override;
    bool Clear() override;
    bool GetValue(CVString& key, CVBundle& out) override;
    bool GetAll(CVArray<CVString>& keys) override;
    bool IsExist(CVString& key) override;
    bool Remove(CVString& key) override;
    bool Delete() override;
    int GetLength() override;
    int GetRelations(CVString& text, CVArray<CVString>& out, int max) override;
    int CloseCache() override;
    int ResumeCache() override;
    int SaveCache() override;

private:
    IVDataStorageInterface* m_pStore;  // owned; null when it could not be made
    FavDataType m_nType;               // migration of the next Load
    CVFavAdapter m_adapter;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_FAVORITE_VFAVRITE_H
