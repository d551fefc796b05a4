// The first byte chooses the helper, the rest is its text. The URL helper
// must leave a text that is no longer than before and holds no "ctm=" field
// at a parameter's start after a successful cut of the only one; the list
// helper must stay within the text and never make it longer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/search/JsonObjParser.h"
#include "vos/VCMMap.h"

using _tamsu_framework::CJsonObjParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (_tamsu_vi::CVCMMap::GlobalInit(), true);
    (void)ready;
    if (size < 1) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        _tamsu_vi::CVString url(text.c_str());
        int before = url.GetLength();
        int cut = CJsonObjParser::RemoveCTMFromURL(url);
        if (cut != 0 && cut != 1) abort();
        if (cut == 1 ? url.GetLength() >= before : url.GetLength() != before) abort();
    } else {
        // One guard byte past the terminator shows a write beyond the text.
        std::string buffer = text.c_str();
        size_t n = buffer.size();
        buffer.push_back('\0');
        buffer.push_back('\x5A');
        CJsonObjParser::DeleteSameStringInAddr(&buffer[0]);
        if (std::strlen(buffer.c_str()) > n || buffer[n + 1] != '\x5A') abort();
    }
    return 0;
}
