// Cloud control's answer reader and delivery over fuzzed answer texts, with
// observers of "all", "longlink" and another type attached: no answer may
// crash the reader, and a typed observer always gets a "cloud" array (an
// "all" observer gets the configuration as it is, with or without one).
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/cloudcontrol/CloudControlEngine.h"

namespace {

using namespace _tamsu_framework;

struct Sink : CCloudEventObserver {
    bool typed = true;
    int CloudUpdate(CVBundle& config) override {
        if (typed && config.GetBundleArray(CVString("cloud")) == nullptr) __builtin_trap();
        return 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sink all, longlink, other;
    static IVCloudControlInterface* cc = [] {
        void* out = nullptr;
        IVCloudControlFactory::CreateInstance(CVString(kCloudControlIid), &out);
        auto* made = static_cast<IVCloudControlInterface*>(out);
        all.typed = false;
        if (made != nullptr) {
            made->AttachCloudEventObserver(&all, CVString("all"));
            made->AttachCloudEventObserver(&longlink, CVString("longlink"));
            made->AttachCloudEventObserver(&other, CVString("y"));
        }
        return made;
    }();
    if (cc == nullptr) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    static_cast<CCloudControlEngine*>(cc)->ParseCloudControl(CVString(text.c_str()));
    return 0;
}
