// Any bytes as a tile record (the first byte picks record version 1000 or
// 2000 and the screen kind): a read either fails leaving an empty entity or
// answers the whole length; a read entity copies, filters and sorts at every
// level, and its road labels go through the merger, without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDCPhone.h"
#include "data/BVDTLableMerger.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned long version = (data[0] & 1) ? 2000 : 1000;
    CBVDCPhone::SetScreenType((data[0] & 2) ? 2 : 1);
    const char* record = reinterpret_cast<const char*>(data + 1);
    const unsigned long length = static_cast<unsigned long>(size - 1);
    CBVDBEntiy entity;
    unsigned long read = entity.Read(record, length, version);
    if (read == 0) {
        if (entity.GetSize() != 0) abort();
        return 0;
    }
    if (read != length) abort();
    CBVDBEntiy copy(entity);
    if (copy.GetSize() != entity.GetSize()) abort();
    CBVDBBuffer buffer;
    for (int level = 15; level <= 21; ++level) {
        CBVDBEntiy filtered(copy);
        CBVDBID id;
        id.m_tierMinLevel = 16;
        id.m_dataLevel = 18;
        id.m_reqLevel = static_cast<uint8_t>(level);
        id.m_bound = _tamsu_vi::CVRect(0, 1024, 1024, 0);
        filtered.SetID(id);
        filtered.Rare(&buffer);
        filtered.Sort();
        CBVDTLableMerger merger;
        _tamsu_vi::CVArray<CBVDBGeoLayer*> labels;
        filtered.GetLabel(labels);
        for (int i = 0; i < labels.GetSize(); ++i) {
            if (labels[i]->GetType() == BVDB_GEOOBJ_BARCLABLE) merger.AddBArcLable(&id, labels[i], buffer);
            if (labels[i]->GetType() == BVDB_GEOOBJ_BARC3DLABLE) merger.AddBArc3DLable(&id, labels[i], buffer);
        }
        CBVDBEntiy out;
        out.SetID(id);
        merger.GetMArcLable(&out, buffer);
    }
    return 0;
}
