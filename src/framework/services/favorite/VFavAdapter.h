// The migration of favourites kept by older versions of the application:
// file stores of binary records ("favpoicache", "favpathcache") and of JSON
// texts ("fav_poi", "fav_route") found in the favourites' directory are read,
// each record is added to the current store under a new key in the current
// layout, and an old store is deleted only once every record of it was
// added. A store that could not be moved whole keeps its records (what it
// added is taken back) and is tried again at the next Load.
//
// Run by CVFavrite::Load on its calling thread; owns one file storage, used
// for one old store at a time.
#ifndef FRAMEWORK_SERVICES_FAVORITE_VFAVADAPTER_H
#define FRAMEWORK_SERVICES_FAVORITE_VFAVADAPTER_H

#include "core/VDataStorageInterface.h"
#include "services/favorite/VFavriteInterface.h"

namespace _tamsu_framework {

class CVFavAdapter {
public:
    // Version mark of "favpathcache": its records are in the current layout.
    static constexpr int kCurrentPathFormat = 3002;

    // Creates the file storage (null when the component cannot be made).
    CVFavAdapter();
    ~CVFavAdapter();
    CVFavAdapter(const CVFavAdapter&) = delete;
    CVFavAdapter& operator=(const CVFavAdapter&) = delete;

    // Keeps the favourites the records go to; 1, or 0 for null.
    int Init(IVFavriteInterface* favourites);

    // Rewrites the records of path + "favpathcache" from the oldest route
    // layout to the current one and marks the store with kCurrentPathFormat
    // (a marked store is left as it is; one without a mark is taken as old).
    // A ".Index" file is renamed ".idx" first. 1 when the store is in the
    // current layout; 0 without storage, for an empty path, a missing store
    // or a failure, which leaves the store in place.
    int TransData(const CVString& path);

    // Append the bundle forms of the records of the binary place or route
    // store, or the bundles of the JSON place or route store, to out; the
    // store stays. 1 when the store was read (a record that cannot be read
    // is skipped), 0 without storage, for an empty path, a missing store or
    // one that cannot be opened or listed.
    int GetFavPOI(const CVString& path, CVArray<CVBundle>& out);
    int GetFavPath(const CVString& path, CVArray<CVBundle>& out);
    int GetFavPOIDataBase(const CVString& path, CVArray<CVBundle>& out);
    int GetFavPathDataBase(const CVString& path, CVArray<CVBundle>& out);

    // Move the binary and then the JSON place (route) store into the
    // favourites. A key already taken moves on to the next free number. 1
    // when every store present moved (also when none is present); 0 without
    // favourites or when a store could not be moved.
    int FavPOIAdapter(const CVString& path);
    int FavPathAdapter(const CVString& path);

private:
    enum StoreKind { kBinaryPoi, kBinaryPath, kJsonPoi, kJsonPath };

    // Both files of the store exist.
    static bool StoreExists(const CVString& path, const char* name);
    // Opens the old store name of path with the policy of the old stores.
    [[nodiscard]] bool OpenStore(const CVString& path, const char* name);
    // Reads the records of an old store; keepOpen leaves it open after a
    // successful read.
    int ReadStore(const CVString& path, StoreKind kind, CVArray<CVBundle>& out, bool keepOpen = false);
    // Adds the records of one old store and deletes it; 1 also when it is
    // missing.
    int MigrateStore(const CVString& path, StoreKind kind);
    // The first free key from tick + index on, as decimal text.
    bool NewKey(unsigned index, CVString& key);

    IVDataStorageInterface* m_pStore;  // the file storage, owned; may be null
    IVFavriteInterface* m_pFav;        // not owned
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_SERVICES_FAVORITE_VFAVADAPTER_H
