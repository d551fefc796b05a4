// One JSON object from the input, made into a bundle as the bridge does: the
// overlay layer loads it as its "dataset" (strips rebuilt at levels 3 to 22,
// every key checked to stay within the vertex array, then a hit test), the
// positions layer loads it as a location answer, and the popup and item
// layers read it as their bundles without pixel addresses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "com/util/json/cJSON.h"
#include "view/VExtensionLayer.h"
#include "view/VItemLayer.h"
#include "view/VLocationLayer.h"
#include "view/VPopupLayer.h"

using namespace _tamsu_framework;
using _tamsu_vi::cJSON;
using _tamsu_vi::CVString;

namespace {

class FuzzStyle final : public IVStyleInterface {
public:
    FuzzStyle() {
        const int ids[4] = {69, 71, 100, 101};
        for (int i = 0; i < 4; ++i) {
            lines_[i].id = ids[i];
            lines_[i].colour = 0xFF00FF00u;
            lines_[i].weight = 6;
            lines_[i].unused = i >= 2 ? 30 : 0;
        }
        icon_.kind = MAPDISSTYLE_ICON;
        icon_.fileName = "Icon";
    }
    tagLineStyle* GetLineDrawParam(int id) override {
        for (tagLineStyle& l : lines_)
            if (l.id == id) return &l;
        return nullptr;
    }
    tagMapDisIconStyle* GetPointDrawParam(int id) override { return id == 20 || id == 30 ? &icon_ : nullptr; }
    int LoadIconImage(tagMapDisIconStyle* icon) override {
        icon->width = icon->textureWidth = 16;
        icon->height = icon->textureHeight = 16;
        return 1;
    }

private:
    tagLineStyle lines_[4];
    tagMapDisIconStyle icon_;
};

CVBundle* g_bundle = nullptr;

int Answer(CVBundle& out, unsigned long /*handle*/, unsigned long& /*cookie*/) {
    out = *g_bundle;
    return 1;
}

void CheckStrip(const tagNaviStrip& strip) {
    for (int k = 0; k < strip.keys.GetSize(); ++k) {
        const tagDrawKey& key = strip.keys[k];
        if (key.first < 0 || key.first + key.count > strip.indices.GetSize()) std::abort();
        for (int i = key.first; i < key.first + key.count; ++i)
            if (static_cast<int>(key.words[0]) + strip.indices[i] >= strip.vertices.GetSize()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzStyle style;
    const std::string text(reinterpret_cast<const char*>(data), size);
    cJSON* json = _tamsu_vi::cJSON_Parse(text.c_str());
    if (json == nullptr) return 0;
    CVBundle bundle;
    bundle.InitWithJsonObject(json);
    _tamsu_vi::cJSON_Delete(json);
    g_bundle = &bundle;

    CMapStatus status;
    status.level = 17;
    status.winRound = CVRect(0, 400, 400, 0);
    {
        CExtensionLayer layer;
        layer.m_pStyle = &style;
        layer.m_bClickable = 1;
        layer.SetDataCallBackFunc(&Answer);
        layer.m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        layer.Req(status);
        int swap = 0;
        CExtensionData* shown = static_cast<CExtensionData*>(layer.m_dataControl.GetShowData(status, swap));
        if (shown != nullptr) {
            for (int level = 3; level <= 22; ++level) {
                status.level = static_cast<float>(level);
                shown->CalculateLine(status);
                CheckStrip(shown->m_strip);
            }
            CVBundle out;
            CVPoint at(0, 0);
            layer.GetNearlyObjID(out, at, 1000000);
            layer.SetFocus(0, 1, out);
        }
    }
    {
        CLocationLayer layer;
        layer.m_pStyle = &style;
        layer.SetDataCallBackFunc(&Answer);
        for (int i = 0; i < 2; ++i) {
            layer.m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
            layer.Req(status);
        }
    }
    {
        // The popup and item readers, without pixel addresses (those come
        // from the bridge, never from outside data).
        bundle.Remove(CVString("imgdata"));
        CVArray<CVBundle>* items = bundle.GetBundleArray(CVString("itemdatas"));
        for (int i = 0; items != nullptr && i < items->GetSize(); ++i) (*items)[i].Remove(CVString("imgdata"));
        CPopupLayer popup;
        popup.AddPopupData(bundle);
        CItemLayer item;
        item.AddItemData(bundle);
        CPopupUIDataControl::UnInit();
        CItemUIDataControl::UnInit();
    }
    return 0;
}
