// The map's style engine: answers the layers' style look-ups from the
// current style data and reloads that data on a thread of its own when the
// data engine reports new style files (message 65289, code 13, lParam 0).
// The reload builds a second data object; on success it posts (65289, 13, 1)
// and the map control makes the engine take it (UpdateMapStyle).
//
// Threads: Update runs on the message thread, the loader on its own thread
// (touching only the pending data and, under the mutex, the pack files),
// look-ups on the map load and GL threads without a lock; icon loads, merges
// and the loader's pack replacement hold the engine's mutex. At most one
// loader runs; a new one may start once the previous has ended.
#ifndef VI_FRAMEWORK_VIEW_VSTYLE_H
#define VI_FRAMEWORK_VIEW_VSTYLE_H

#include <atomic>

#include "view/VStyleData.h"
#include "view/VStyleInterface.h"
#include "vos/VEvent.h"
#include "vos/VMsg.h"
#include "vos/VMutex.h"
#include "vos/VThread.h"

namespace _tamsu_framework {

class CVStyle final : public IVStyleInterface, public _tamsu_vi::CVMsgObserver {
public:
    // The message and code of a style reload.
    static const unsigned kStyleMessage = 65289;
    static const unsigned kStyleReloadCode = 13;

    // Attaches to message 65289.
    CVStyle();
    // Detaches, waits for a running loader to end, frees both data objects.
    ~CVStyle() override;
    CVStyle(const CVStyle&) = delete;
    CVStyle& operator=(const CVStyle&) = delete;

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    int InitResPackFile(CVString& dir) override;
    int LoadMapRes(CVString& dir, int dpi, unsigned set, float scale) override;
    // Takes the pending data when there is one; answers 0.
    int UpdateMapStyle() override;
    void ReleaseMapRes() override;
    tagMapDisStyle* GetResParam(unsigned long styleId, unsigned long level, EMAPDISSTYLE kind,
                                EMAPSTYLE style) override;
    tagBackGroundClr GetBackGroundDefaultClr(EMAPSTYLE style) override;
    // 0 while a reload is under way.
    int GetDomDataDefaultImage(unsigned char*& data, int& size) override;
    void GetTextureSize(unsigned w, unsigned h, unsigned* tw, unsigned* th) override;
    // 0 while a reload is under way.
    int LoadIconImage(tagMapDisIconStyle* icon) override;
    void LoadIconImageEx(tagMapDisIconStyle* icon) override;
    int LoadExtensionRes() override;
    void ReleaseExtensionRes() override;
    tagMapDisIconStyle* GetPointDrawParam(int id) override;
    tagLineStyle* GetLineDrawParam(int id) override;
    tagSurfaceStyle* GetSurfaceDrawParam(int id) override;
    tagTextStyle* GetTextDrawParam(int id) override;

    // (65289, 13, 0): merges the downloaded pack and starts the loader when
    // none runs; answers 1, ending the message's dispatch. Other codes and
    // (65289, 13, non-zero) answer 0.
    int Update(unsigned int id, unsigned int code, int arg) override;

    // Whether a reload is under way (tests).
    bool IsUpdating() const { return m_bUpdate.load() != 0; }
    // Waits until no loader runs (tests and the destructor).
    void WaitLoader();

private:
    static unsigned long LoadStyleDataThread(void* self);
    void LoadStyleData();
    // Creates the current data when there is none; false when it cannot.
    bool EnsureData();

    std::atomic<int> m_nRef;
    // The data look-ups answer from, and the data a reload built.
    CVStyleData* m_pData;
    CVStyleData* m_pPending;
    // Load parameters kept from the last LoadMapRes, for the reload.
    int m_nDpi;
    unsigned m_nSet;
    float m_fScale;
    CVString m_strResDir;
    // The loader, whether it runs, and the event it sets when it has ended.
    _tamsu_vi::CVThread m_thread;
    std::atomic<bool> m_bLoaderRunning;
    _tamsu_vi::CVEvent m_loaderEnded;
    // Set from the start of a reload until its data is taken or it failed.
    std::atomic<int> m_bUpdate;
    // Serialises icon loads, merges and pack replacement.
    _tamsu_vi::CVMutex m_mutex;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VSTYLE_H
