// Any bytes as a traffic events answer: the reader answers 0 (new content,
// each label keyed by its city), 1 (unchanged) or -1 with error 3 or 102,
// leaving an empty list after a failed new content; the lists keep what a
// failed answer would have replaced, and any text id lookup stays in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/BVDBBuffer.h"
#include "data/BVDEDataCfg.h"
#include "data/BVIDCache.h"
#include "data/BVIDDataEVT.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (_tamsu_vi::CVCMMap::GlobalInit(), true);
    (void)ready;
    const char* text = reinterpret_cast<const char*>(data);
    CBVIDDataEVTElement element;
    int error = 0;
    int read = element.Read(text, static_cast<unsigned long>(size), error);
    if (read == -1 && size > 0 && error != 3 && error != 102) abort();
    if (read == 0) {
        for (int i = 0; i < element.m_arrLables.GetSize(); ++i) {
            CBVDBGeoMEventLable* label = element.m_arrLables[i];
            if (label->m_nCityCode != element.m_nCityCode || label->m_szKey[31] != '\0') abort();
            if (element.GetAt(label->m_szKey) == nullptr) abort();
        }
    }
    // The same text through the events, and its labels looked up by id.
    static CBVDEDataCfg cfg;
    static CBVDBBuffer buffer;
    static CBVIDCache cache;
    CBVIDDataEVT events;
    if (!events.Init(_tamsu_vi::CVString("/tmp/"), &cfg, &buffer, 2, &cache)) abort();
    events.RstParse(_tamsu_vi::CVString("131"), text, static_cast<unsigned long>(size), error);
    std::string id(text, size < 64 ? size : 64);
    CBVDBGeoMEventLable* label = nullptr;
    events.OnEventGetAt(id.c_str(), &label);
    if (read == 0 && element.m_arrLables.GetSize() > 0 && element.m_nCityCode == 131) {
        if (events.OnEventGetAt(element.m_arrLables[0]->m_szKey, &label) != 1 ||
            std::strcmp(label->m_szKey, element.m_arrLables[0]->m_szKey) != 0) {
            abort();
        }
    }
    return 0;
}
