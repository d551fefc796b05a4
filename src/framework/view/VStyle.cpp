#include "view/VStyle.h"

#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

CVStyle::CVStyle()
    : m_nRef(0),
      m_pData(nullptr),
      m_pPending(nullptr),
      m_nDpi(0),
      m_nSet(0),
      m_fScale(1.0f),
      m_bLoaderRunning(false),
      m_bUpdate(0) {
    m_mutex.Create();
    m_loaderEnded.CreateEvent(1);
    CVMsg::AttachMsgObserver(kStyleMessage, this);
}

CVStyle::~CVStyle() {
    CVMsg::DetachAllMsgsObserver(this);
    // The loader works on this object's data: it must end first.
    WaitLoader();
    if (m_pData != nullptr) _tamsu_vi::VDelete(m_pData);
    if (m_pPending != nullptr) _tamsu_vi::VDelete(m_pPending);
}

void CVStyle::WaitLoader() {
    // The event only shortens the wait; the flag decides.
    while (m_bLoaderRunning.load()) m_loaderEnded.Wait(10);
}

VHRESULT CVStyle::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_STYLE_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVStyleInterface*>(this);
    return V_S_OK;
}

int CVStyle::AddRef() { return m_nRef.fetch_add(1) + 1; }

int CVStyle::Release() {
    const int count = m_nRef.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

bool CVStyle::EnsureData() {
    if (m_pData == nullptr) m_pData = _tamsu_vi::VNew<CVStyleData>(1, __FILE__, __LINE__);
    return m_pData != nullptr;
}

int CVStyle::InitResPackFile(CVString& dir) {
    if (!EnsureData()) return 0;
    m_strResDir = dir;
    if (m_strResDir.Compare(dir) != 0) return 0;
    CVMutexLock hold(m_mutex);
    return m_pData->InitResPackFile(dir);
}

int CVStyle::LoadMapRes(CVString& dir, int dpi, unsigned set, float scale) {
    if (!EnsureData()) return 0;
    m_nDpi = dpi;
    m_nSet = set;
    m_fScale = scale;
    return m_pData->LoadMapRes(dir, dpi, set, scale);
}

int CVStyle::UpdateMapStyle() {
    CVStyleData* old = nullptr;
    {
        CVMutexLock hold(m_mutex);
        if (m_pData == nullptr || m_pPending == nullptr || m_bLoaderRunning.load()) return 0;
        old = m_pData;
        m_pData = m_pPending;
        m_pPending = nullptr;
        m_bUpdate.store(0);
    }
    _tamsu_vi::VDelete(old);
    return 0;
}

void CVStyle::ReleaseMapRes() {
    if (m_pData != nullptr) m_pData->ReleaseMapRes();
}

tagMapDisStyle* CVStyle::GetResParam(unsigned long styleId, unsigned long level, EMAPDISSTYLE kind, EMAPSTYLE style) {
    return m_pData != nullptr ? m_pData->GetResParam(styleId, level, kind, style) : nullptr;
}

tagBackGroundClr CVStyle::GetBackGroundDefaultClr(EMAPSTYLE style) {
    return m_pData != nullptr ? m_pData->GetBackGroundDefaultClr(style) : tagBackGroundClr();
}

int CVStyle::GetDomDataDefaultImage(unsigned char*& data, int& size) {
    CVMutexLock hold(m_mutex);
    if (m_bUpdate.load() != 0 || m_pData == nullptr) return 0;
    return m_pData->GetDomDataDefaultImage(data, size);
}

void CVStyle::GetTextureSize(unsigned w, unsigned h, unsigned* tw, unsigned* th) {
    CVStyleData::GetTextureSize(w, h, tw, th);
}

int CVStyle::LoadIconImage(tagMapDisIconStyle* icon) {
    // Icon records are shared by the load and GL threads: one fills them at
    // a time.
    CVMutexLock hold(m_mutex);
    if (m_bUpdate.load() != 0 || m_pData == nullptr) return 0;
    return m_pData->LoadIconImage(icon);
}

void CVStyle::LoadIconImageEx(tagMapDisIconStyle* icon) {
    CVMutexLock hold(m_mutex);
    if (m_bUpdate.load() != 0 || m_pData == nullptr) return;
    m_pData->LoadIconImageEx(icon);
}

int CVStyle::LoadExtensionRes() {
    if (!EnsureData()) return 0;
    return m_pData->LoadExtensionRes();
}

void CVStyle::ReleaseExtensionRes() {
    if (m_pData != nullptr) m_pData->ReleaseExtensionRes();
}

tagMapDisIconStyle* CVStyle::GetPointDrawParam(int id) {
    return m_pData != nullptr ? m_pData->GetPointDrawParam(id) : nullptr;
}

tagLineStyle* CVStyle::GetLineDrawParam(int id) { return m_pData != nullptr ? m_pData->GetLineDrawParam(id) : nullptr; }

tagSurfaceStyle* CVStyle::GetSurfaceDrawParam(int id) {
    return m_pData != nullptr ? m_pData->GetSurfaceDrawParam(id) : nullptr;
}

tagTextStyle* CVStyle::GetTextDrawParam(int id) { return m_pData != nullptr ? m_pData->GetTextDrawParam(id) : nullptr; }

int CVStyle::Update(unsigned int id, unsigned int code, int arg) {
    if (id != kStyleMessage || code != kStyleReloadCode) return 0;
    if (!EnsureData()) return 0;
    // (13, 1) is this engine's own notice, meant for the map control.
    if (arg != 0) return 0;
    CVMutexLock hold(m_mutex);
    m_pData->Merger2RsFiles();
    if (!m_bLoaderRunning.load()) {
        // The previous loader has ended: its thread object is forgotten so
        // a new one can start.
        if (m_thread.GetHandle() != nullptr) m_thread.TerminateThread();
        m_bLoaderRunning.store(true);
        m_loaderEnded.ResetEvent();
        if (!m_thread.CreateThread(LoadStyleDataThread, this)) m_bLoaderRunning.store(false);
    }
    return 1;
}

unsigned long CVStyle::LoadStyleDataThread(void* self) {
    static_cast<CVStyle*>(self)->LoadStyleData();
    return 0;
}

void CVStyle::LoadStyleData() {
    m_bUpdate.store(1);
    bool posted = false;
    bool loaded = false;
    if (m_pPending == nullptr) {
        CVStyleData* pending = _tamsu_vi::VNew<CVStyleData>(1, __FILE__, __LINE__);
        if (pending != nullptr) {
            int ok;
            {
                // Putting a merged pack in place must not meet a merge
                // writing it.
                CVMutexLock hold(m_mutex);
                ok = pending->InitResPackFile(m_strResDir);
            }
            ok = ok && pending->LoadExtensionRes() && pending->LoadMapRes(m_strResDir, m_nDpi, m_nSet, m_fScale);
            if (ok) {
                CVMutexLock hold(m_mutex);
                m_pPending = pending;
                loaded = true;
                posted = true;
            } else {
                _tamsu_vi::VDelete(pending);
            }
        }
    } else {
        // Data of an earlier reload waits to be taken.
        loaded = true;
    }
    if (!loaded) {
        // The old data stays in use; its pack table is read again, since the
        // pack it was read from may have been replaced above.
        CVMutexLock hold(m_mutex);
        if (m_pData != nullptr) m_pData->ReloadResPack();
        m_bUpdate.store(0);
    }
    m_loaderEnded.SetEvent();
    // Nothing of this object is touched after the flag is cleared: the
    // destructor may run at once.
    m_bLoaderRunning.store(false);
    if (posted) CVMsg::PostMessage(kStyleMessage, kStyleReloadCode, 1);
}

VHRESULT IVStyleFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_STYLE_IID) != 0) return V_E_NOTIMPL;
    CVStyle* style = _tamsu_vi::VNew<CVStyle>(1, __FILE__, __LINE__);
    if (style == nullptr) {
        *out = nullptr;
        return V_E_NOTIMPL;
    }
    const VHRESULT result = style->QueryInterface(iid, out);
    if (result != V_S_OK) {
        _tamsu_vi::VDelete(style);
        *out = nullptr;
    }
    return result;
}

}  // namespace _tamsu_framework
