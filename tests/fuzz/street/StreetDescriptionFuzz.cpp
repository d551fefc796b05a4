// Any bytes as a street-view description answer. The first byte picks the
// question (103 by id, 104 at a position with its links asked, 105 the id at
// a position); the rest goes through the answer parser of that question
// exactly as the HTTP thread hands it over, then as a description bundle
// (ParseBundle and the link arrows) and as a street id text. Nothing may be
// read outside the bytes; a parsed description keeps its invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/util/VBundle.h"
#include "data/BVDBBuffer.h"
#include "data/BVDEDataCfg.h"
#include "data/BVSDDataDES.h"
#include "data/BVSDDescription.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVString;

namespace {

// The description requests with a request in flight that the bytes answer.
class Answered : public DesRequest {
public:
    int Answer(int type, const char* data, size_t size) {
        m_nType = type;
        m_params.Clear();
        m_params.SetInt(CVString("x"), 10000);
        m_params.SetInt(CVString("y"), 20000);
        m_params.SetInt(CVString("z"), 0);
        m_params.SetInt(CVString("getTopo"), 1);
        m_recv.Release();
        if (RstProc(data, size, m_nCounter, static_cast<uint32_t>(type)) != 1) return -1;
        return RstParse(m_nCounter, static_cast<uint32_t>(type));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (_tamsu_vi::CVCMMap::GlobalInit(), true);
    (void)ready;
    if (size == 0) return 0;
    static CBVDEDataCfg cfg;
    static CBVDBBuffer buffer;
    CBVSDDesCache cache;
    cache.Init(4);
    Answered des;
    if (!des.Init(CVString("/tmp/"), CVString(), &cfg, &buffer, &cache, 2, 20, -1)) abort();
    const char* body = reinterpret_cast<const char*>(data) + 1;
    const size_t length = size - 1;
    static const int kTypes[] = {EBVSD_DES_IDDES, EBVSD_DES_XYDES, EBVSD_DES_XYMATCHID};
    const int parsed = des.Answer(kTypes[data[0] % 3], body, length);
    if (parsed != 0 && parsed != 1 && parsed != -1) abort();
    for (int i = 0; i < cache.GetCacheSize(); ++i) {
        if (cache.ElementAt(i).m_strValue.IsEmpty()) abort();
    }

    std::string text(body, length);
    CVBundle bundle;
    if (bundle.InitWithString(CVString(text.c_str()))) {
        CBVSDescription description;
        if (description.ParseBundle(bundle)) {
            CBVSDDataVectorEntity arrows;
            int error = 0;
            const int read = arrows.Read(description, error);
            if (read == 0 &&
                (arrows.GetElement() == nullptr || arrows.GetElement()->GetData().GetSize() > kBVSDMaxLinks ||
                 arrows.GetElement()->GetData().GetSize() > description.m_arrTopo.GetSize())) {
                abort();
            }
            CBVDBID thumb;
            if (CBVSDID_GetThumbID(description, thumb) && thumb.m_name[63] != 0) abort();
        } else if (description.m_nError == 0 && bundle.GetInt(CVString("error")) != 0) {
            abort();
        }
    }
    int32_t x = 0, y = 0, z = 0;
    ParseStreetId(CVString(text.c_str()), x, y, z);
    return 0;
}
