// One route answer from the input: a head of car numbers, flags and a level,
// then up to three elements' geometry text separated by zero bytes; the layer
// loads it (strips and car piece) twice, as consecutive frames would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "view/VNavigationLayer.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

namespace {

// Four line styles and one icon are enough for the layer to draw routes without loading a style
// file.
class FuzzStyle final : public IVStyleInterface {
public:
    FuzzStyle() {
        for (int i = 0; i < 4; ++i) {
            lines_[i].id = kIds[i];
            lines_[i].colour = 0xFF00FF00u;
            lines_[i].weight = 8;
            // The two passed styles carry 30, the only id GetPointDrawParam answers with the icon.
            lines_[i].unused = i >= 2 ? 30 : 0;
        }
        icon_.kind = MAPDISSTYLE_ICON;
        icon_.fileName = "RouteArrow";
    }
    tagLineStyle* GetLineDrawParam(int id) override {
        // A linear search over the four styles; an id not in kIds gets null.
        for (tagLineStyle& l : lines_)
            if (l.id == id) return &l;
        return nullptr;
    }
    tagMapDisIconStyle* GetPointDrawParam(int id) override { return id == 30 ? &icon_ : nullptr; }
    // Reports a 16 by 32 image as loaded without reading any file.
    int LoadIconImage(tagMapDisIconStyle* icon) override {
        icon->width = icon->textureWidth = 16;
        icon->height = icon->textureHeight = 32;
        return 1;
    }

private:
    static constexpr int kIds[4] = {60, 61, kNaviPassedNst, kNaviPassedFst};
    tagLineStyle lines_[4];
    tagMapDisIconStyle icon_;
};

// Gives kIds storage, which C++ before 17 needs because the array is indexed at run time.
constexpr int FuzzStyle::kIds[4];

// The callback takes no user pointer, so the current input reaches Answer through these globals,
// set before each Req.
const uint8_t* g_data = nullptr;
size_t g_size = 0;

// memcpy reads four bytes at any alignment, in host order.
int32_t Word(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

// Head layout: bytes 0-3 car index, 4-7 car position index, 8-9 and 10-11 signed x and y, 12
// flags, 13 the level used by the entry; a shorter input answers 0 with nothing set.
int Answer(CVBundle& out, unsigned long /*handle*/, unsigned long& /*cookie*/) {
    constexpr size_t kHead = 14;
    if (g_size < kHead) return 0;
    const uint8_t* d = g_data;
    const uint8_t flags = d[12];
    out.SetInt(CVString("carindex"), Word(d));
    out.SetInt(CVString("carpos_index"), Word(d + 4));
    out.SetInt(CVString("carpos_x"), static_cast<int16_t>(d[8] | d[9] << 8));
    out.SetInt(CVString("carpos_y"), static_cast<int16_t>(d[10] | d[11] << 8));
    out.SetBool(CVString("scanview"), flags & 1);
    out.SetBool(CVString("scanuser"), (flags >> 1) & 1);
    out.SetBool(CVString("itsroute"), (flags >> 2) & 1);
    out.SetBool(CVString("cleardata"), (flags >> 3) & 1);
    out.SetBool(CVString("dataupdate"), (flags >> 4) & 1);
    // Flag bit 5 switches every element from styles 60 and 61 to the passed style ids.
    const bool textured = (flags >> 5) & 1;
    CVArray<CVBundle> dataset;
    size_t at = kHead;
    // Zero bytes separate up to three geometry texts: "a\0\0b" gives "a", "" and "b", and the last
    // text may run to the input's end without a zero.
    while (at < g_size && dataset.GetSize() < 3) {
        size_t end = at;
        while (end < g_size && g_data[end] != 0) ++end;
        CVBundle e;
        e.SetString(CVString("geo"),
                    CVString(std::string(reinterpret_cast<const char*>(g_data + at), end - at).c_str()));
        e.SetInt(CVString("nst"), textured ? kNaviPassedNst : 60);
        e.SetInt(CVString("fst"), textured ? kNaviPassedFst : 61);
        dataset.Add(e);
        at = end + 1;
    }
    // With no bytes after the head, no dataset is set at all.
    if (dataset.GetSize() > 0) out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzStyle style;
    g_data = data;
    g_size = size;
    CBNavigationLayer layer;
    layer.m_pStyle = &style;
    layer.SetDataCallBackFunc(&Answer);
    CMapStatus status;
    // Byte 13 modulo 24 sets the first frame's level, e.g. 30 gives 6 and then 7; a shorter input
    // starts at 17.
    status.level = size > 13 ? static_cast<float>(data[13] % 24) : 17.0f;
    for (int i = 0; i < 2; ++i) {
        // Setting the reload reason before each Req asks the layer to load the answer again on the
        // second frame as well.
        layer.m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        layer.Req(status);
        status.level += 1;
    }
    return 0;
}
