// The version-check answer of the update server: the input is parsed as the
// answer's bytes. Each run must end in one of the check's results, and the
// answer handed out afterwards must keep every text within its field.
#include <cstdint>
#include <cstdlib>

#include "core/VVersionUpdateEngine.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;

namespace {

// The longest text each field may hand out (its size less the terminator).
const struct {
    const char* key;
    int most;
} kFields[] = {{"oem", 63}, {"version", 19}, {"file", 255}, {"md5sum", 51}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (_tamsu_vi::CVCMMap::GlobalInit(), true);
    (void)ready;
    // Without a registered client pool the engine sends nothing: only its
    // parser and answer fields are exercised.
    CVVersionUpdateEngine engine;
    int failure = engine.ParseCheckAnswer(reinterpret_cast<const char*>(data), static_cast<unsigned long>(size));
    if (failure != 0 && failure != 3 && failure != 102) abort();
    CVBundle out;
    engine.GetNetWorkResponse(out);
    for (const auto& f : kFields) {
        CVString* text = out.GetString(CVString(f.key));
        if (text == nullptr || text->GetLength() > f.most) abort();
    }
    return 0;
}
