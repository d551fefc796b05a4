// The street-view layers' tile pool and unit building.
#include "view/StreetTilePool.h"

#include "data/BVDBEntiy.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

bool CStreetTilePool::Put(GridDrawLayerMan* man) { return GridPoolPut(m_arrPool, m_iLimit, man); }

// Each id is tried in turn. When attach succeeds it drops ids[i], so the next id moves into index
// i and i is not advanced; i moves on only past ids that have no pooled unit or whose attach
// failed.
void CStreetTilePool::Take(CVArray<CBVDBID>& ids, void* buffer, AttachFunc attach) {
    int i = 0;
    while (i < ids.GetSize()) {
        int hit = -1;
        // The first non-null pooled manager with the same id wins.
        for (int p = 0; p < m_arrPool.GetSize() && hit < 0; ++p)
            if (m_arrPool[p] != nullptr && m_arrPool[p]->m_id == ids[i]) hit = p;
        if (hit < 0) {
            ++i;
            continue;
        }
        GridDrawLayerMan* man = m_arrPool[hit];
        // The reference is taken for the buffer before attaching, so the buffer holds it once it
        // is listed.
        man->IncreaseRef();
        if (!attach(buffer, man, i)) {
            man->DecreaseRef();  // not listed: the id stays to be loaded
            ++i;
            continue;
        }
        // Moving within the pool keeps its capacity: no memory needed.
        m_arrPool.RemoveAt(hit);
        m_arrPool.InsertAt(0, man);
    }
}

void CStreetTilePool::Trim() { GridPoolTrim(m_arrPool, m_iLimit); }

void CStreetTilePool::Free() { GridPoolFree(m_arrPool); }

tagImageTextrueRes* StreetImageTexture(CBaseLayer& layer, tagGridImage& image) {
    tagImageTextrueRes* record = layer.GetImageFromGroup(image.key);
    if (record == nullptr) return nullptr;
    // A texture is made only once, while the record has no GL name and the image still has its
    // pixels.
    if (record->glName == 0 && image.pixels != nullptr) {
        tagImageRes source;
        GridImageSizes(image, source);
        source.pixels = image.pixels;
        const tagImageTextrueRes* made = layer.AttachImageToGroup(image.key, &source);
        source.pixels = nullptr;  // still the image's
        if (made != nullptr) {
            // The pixel copy is freed only after a successful attach. If the attach fails, the
            // pixels stay for another try on a later call.
            _tamsu_vi::CVMem::Deallocate(image.pixels);
            image.pixels = nullptr;
        }
    }
    return record->glName != 0 ? record : nullptr;
}

int StreetBuildUnits(CBaseLayer* layer, CBVDBEntiySet* set, EMAPSTYLE style, CStreetTilePool& pool,
                     bool (*add)(void* buffer, GridDrawLayerMan* man), void* buffer, StreetBuildFunc build) {
    int most = 0;
    // A null set builds nothing and answers 0.
    if (set == nullptr) return most;
    CVArray<CBVDBEntiy*>& entities = set->GetData();
    for (int e = 0; e < entities.GetSize(); ++e) {
        CBVDBEntiy* entity = entities[e];
        if (entity == nullptr) continue;
        CVArray<CBVDBGeoLayer*> layers;
        const int n = entity->GetBacks(layers);
        // An entity with no geometry layers is built only when it is flagged empty.
        if (n == 0 && entity->m_bEmpty == 0) continue;
        GridDrawLayerMan* man = GridNewMan(layer, entity->GetID(), layers, n, style, 1.0f, build);
        if (man == nullptr) continue;
        man->m_bEmpty = entity->m_bEmpty;
        // Put failed, so the manager never entered the pool and is deleted here.
        if (!pool.Put(man)) {
            _tamsu_vi::VDelete(man);
            continue;
        }
        // Not listed: the pool frees it once nobody holds it.
        if (!add(buffer, man)) man->DecreaseRef();
        // Only pooled units count toward the answer. Layer counts of 3, 5 and 2 answer 5.
        if (n > most) most = n;
    }
    return most;
}

}  // namespace _tamsu_framework
