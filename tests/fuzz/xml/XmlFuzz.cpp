// Parses fuzzed text with the mini XML parser: the bytes as UTF-8, and the
// same bytes as UTF-16 units, and walks and frees each tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "com/util/xml/VXmlParser.h"
#include "vos/VCMMap.h"

using namespace _tamsu_vi;

namespace {

void Walk(tag_XML_NodeInfo* root) {
    // Breadth by siblings, depth by an explicit list: no recursion.
    std::vector<tag_XML_NodeInfo*> pending{root};
    while (!pending.empty()) {
        tag_XML_NodeInfo* n = pending.back();
        pending.pop_back();
        for (; n != nullptr; n = n->next) {
            xmlIsBlankNode(n);
            xmlNodeListGetString(nullptr, n, 1);
            if (n->firstChild != nullptr) {
                xmlGetProp(nullptr, n->firstChild, VTEXT("href"));
                pending.push_back(n->firstChild);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    CVString utf8 = CVCMMap::Utf8ToUnicode(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    tag_XML_NodeInfo* a = xmlParseBuff(&utf8);
    Walk(a);
    xmlFreeDoc(a);

    int units = static_cast<int>(size / 2);
    CVString wide;
    unsigned short* dst = units > 0 ? wide.GetBufferSetLength(units) : nullptr;
    if (dst != nullptr) {
        std::memcpy(dst, data, static_cast<size_t>(units) * 2);
        tag_XML_NodeInfo* b = xmlParseBuff(&wide);
        Walk(b);
        xmlFreeDoc(b);
    }
    return 0;
}
