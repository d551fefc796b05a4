// The layer base, its draw-data hand-over and its resource groups.
#include "view/BaseLayer.h"

#include <GLES/gl.h>

#include "com/gdi/bgl/BGLTexture.h"
#include "view/VMapClock.h"
#include "vos/VJavaHandle.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::VDelete;
using _tamsu_vi::VJavaHandle;

// ---------------------------------------------------------------- draw data

void CBaseLayerData::EndSwitch() {
    // This runs from SwitchLocked, which the GL thread reaches through SwitchData, so unused GL
    // names are deleted on the thread that draws; a buffer without an owning layer does nothing
    // here.
    if (m_pLayer != nullptr) m_pLayer->ReleaseImageRes();
}

// The three buffers stay null until InitDataControl, so GetShowData called before that answers
// null.
CDataControl::CDataControl() : m_pShowData(nullptr), m_pReadyData(nullptr), m_pBuildData(nullptr), m_iSwapStatus(0) {
    // The mutex must be created before SwapBuffers or SwitchData can lock it.
    m_mutex.Create();
}

CDataControl::~CDataControl() {
    m_pShowData = nullptr;
    m_pReadyData = nullptr;
    m_pBuildData = nullptr;
}

// The pointers are stored without the mutex and without touching the swap status, so a hand-over
// already marked stays pending.
void CDataControl::InitDataControl(CBaseLayerData* shown, CBaseLayerData* ready, CBaseLayerData* building) {
    m_pShowData = shown;
    m_pReadyData = ready;
    m_pBuildData = building;
}

CBaseLayerData* CDataControl::GetBufferData(int type) const {
    switch (type) {
        case DATACONTROL_SHOW:
            return m_pShowData;
        case DATACONTROL_READY:
            return m_pReadyData;
        case DATACONTROL_BUILD:
            return m_pBuildData;
        default:
            return nullptr;
    }
}

void CDataControl::SwapBuffers() {
    // Example: ready R and building B become ready B, which holds the fresh data, and building R,
    // which the loader fills next. With a null building buffer the loader has filled ready itself
    // under the mutex, so there is nothing to exchange.
    if (m_pBuildData != nullptr) {
        _tamsu_vi::CVMutexLock hold(m_mutex);
        CBaseLayerData* ready = m_pReadyData;
        m_pReadyData = m_pBuildData;
        m_pBuildData = ready;
    }
    // The mark is set even without a building buffer, because two-buffer layers hand over by this
    // mark alone.
    m_iSwapStatus.store(1);
}

void CDataControl::SwitchLocked(CMapStatus& status) {
    // This check is repeated here, under the mutex, so a switch that another path already made
    // does not exchange shown and ready a second time.
    if (m_iSwapStatus.load() == 0) return;
    // BegineSwitch gets the old shown buffer before the pointers move, so the new data can take
    // over state from it.
    if (m_pReadyData != nullptr) m_pReadyData->BegineSwitch(m_pShowData, status);
    CBaseLayerData* shown = m_pShowData;
    m_pShowData = m_pReadyData;
    m_pReadyData = shown;
    // The buffer that went off show becomes ready and is the one the loader refills; EndSwitch is
    // its chance to free resources.
    if (m_pReadyData != nullptr) m_pReadyData->EndSwitch();
    m_iSwapStatus.store(0);
}

void CDataControl::SwitchData(CMapStatus& status, int force) {
    // A forced switch blocks until the loader lets go of the mutex. Afterwards the status is 0, so
    // the try below is skipped.
    if (force != 0 && m_iSwapStatus.load() != 0) {
        _tamsu_vi::CVMutexLock hold(m_mutex);
        SwitchLocked(status);
    }
    // Otherwise the lock is only tried; if the loader holds it, shown stays as it is and the
    // status stays 1 for a later frame. The manual Unlock pairs with the successful try.
    if (m_iSwapStatus.load() != 0 && m_mutex.Lock(0) == 1) {
        SwitchLocked(status);
        m_mutex.Unlock();
    }
}

CBaseLayerData* CDataControl::GetShowData(CMapStatus& status, int& force) {
    // The force argument passed in decides whether SwitchData waits for the mutex.
    SwitchData(status, force);
    // On return, force is 1 only when a hand-over is still pending, for instance when the try
    // found the loader busy.
    force = m_iSwapStatus.load();
    return m_pShowData;
}

// ---------------------------------------------------------------- layer

CBaseLayer::CBaseLayer()
    : m_iUpdataType(0),
      m_imageGroup(10),
      m_vboGroup(10),
      m_bShow(1),
      m_iReloadReason(0),
      m_bClickable(0),
      m_uiInterval(0),
      m_uiRefTick(0),
      m_pStyle(nullptr),
      m_pDataEngine(nullptr),
      m_eStyleMode(MAPSTYLE_MODE_NORMAL) {
    // The group mutex must exist before any Add, Attach or Release call locks it.
    m_mtxGroup.Create();
}

CBaseLayer::~CBaseLayer() {
    // FreeAll frees only the records; their texture and buffer names are not handed back to GL
    // here.
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    FreeAll(m_imageGroup);
    FreeAll(m_vboGroup);
}

void CBaseLayer::SetDataUpdataType(EEXTENSIONUPDATATYPE type, unsigned long intervalMs) {
    // The type is stored as given, without any check of its bits, and the interval is cut to 32
    // bits.
    m_iUpdataType = static_cast<int32_t>(type);
    m_uiInterval = static_cast<uint32_t>(intervalMs);
}

// The reload rule. Bit 2 reloads once per change of the map bound; bit 4
// once more when the status has stood still for longer than the interval
// (the reference tick marks the last change, 0 when none is waiting); bit 8
// every interval. A reason stays until Req clears it; a pending hand-over
// answers 16 without looking, so a change made meanwhile is still new on
// the next call.
int CBaseLayer::IsNeedLoad(CMapStatus& status) {
    // A hidden layer neither updates m_lastStatus nor moves the tick. A bound change made while
    // hidden is therefore compared with the status from before the layer was hidden.
    if (m_bShow.load() == 0) return m_iReloadReason.load();
    // While a swap is pending, m_lastStatus is left unchanged, so the bound change is still
    // detected once the GL thread has taken the data.
    if (m_dataControl.GetSwapStatus() != 0) return EXTENSION_UPDATA_PENDING;

    const uint32_t now = VMapGetTickCount();
    const int32_t type = m_iUpdataType;
    int32_t reason = m_iReloadReason.load();
    // For an outside mark (reason 1), the reference tick restarts, so the settle and period rules
    // count from the mark.
    if (reason == EXTENSION_UPDATA_DIRTY && (type & (EXTENSION_UPDATA_STILL | EXTENSION_UPDATA_TIMER)) != 0)
        m_uiRefTick = now;
    // With bit 4 also set, the tick restarts here. The settle reload then follows one interval
    // after this bound reload, provided the map stays still.
    if (reason == 0 && (type & EXTENSION_UPDATA_BOUND) != 0 && !CMapStatus::IsEqualMapBound(status, m_lastStatus)) {
        if ((type & EXTENSION_UPDATA_STILL) != 0) m_uiRefTick = now;
        reason = EXTENSION_UPDATA_BOUND;
    }
    // Example with interval 500: the bound last changed at tick 1000. A call at 1400 finds
    // nothing, and a call at 1600 gives 600 > 500, so the reason is 4 and the tick becomes 0.
    // There is no repeat until the bound changes again.
    if (reason == 0 && (type & EXTENSION_UPDATA_STILL) != 0) {
        if (!CMapStatus::IsEqualMapBound(status, m_lastStatus)) {
            m_uiRefTick = now;
            m_lastStatus = status;
        } else if (m_uiRefTick != 0 && now - m_uiRefTick > m_uiInterval) {
            m_uiRefTick = 0;
            reason = EXTENSION_UPDATA_STILL;
        }
    }
    // The tick starts at 0, so the first visible call fires as soon as the clock exceeds the
    // interval. Unsigned subtraction keeps the difference right across a wrap of the clock. The
    // settle rule uses the same tick.
    if (reason == 0 && (type & EXTENSION_UPDATA_TIMER) != 0 && now - m_uiRefTick > m_uiInterval) {
        m_uiRefTick = now;
        reason = EXTENSION_UPDATA_TIMER;
    }
    // The status is recorded on every visible call without a pending hand-over, whatever reason
    // was found.
    m_lastStatus = status;
    // A mark set from outside since the read above is kept: only a reason
    // found here replaces the 0 it was computed from.
    if (reason != m_iReloadReason.load()) {
        int32_t expected = 0;
        m_iReloadReason.compare_exchange_strong(expected, reason);
    }
    // The stored value is answered, not the local reason, so a mark that won the exchange is what
    // the caller sees.
    return m_iReloadReason.load();
}

// ---------------------------------------------------------------- groups

namespace {

// The picture and texture sizes of an image or an icon into a record.
template <typename Source>
void CopySizes(tagImageTextrueRes& record, const Source& source) {
    // Any source type with these four fields fits; the record's GL name, array and count are left
    // alone.
    record.imageWidth = source.width;
    record.imageHeight = source.height;
    record.textureWidth = source.textureWidth;
    record.textureHeight = source.textureHeight;
}

}  // namespace

tagImageTextrueRes* CBaseLayer::Find(CVMapStringToPtr& group, CVString& name) {
    void* value = nullptr;
    // Keys are matched by the name's buffer; a missing key answers null without storing anything.
    if (!group.Lookup(name.GetBuffer(), value)) return nullptr;
    return static_cast<tagImageTextrueRes*>(value);
}

tagImageTextrueRes* CBaseLayer::Make(CVMapStringToPtr& group, CVString& name) {
    // An existing record is reused as it stands, including its GL name and count; the callers set
    // the count themselves.
    tagImageTextrueRes* record = Find(group, name);
    if (record != nullptr) return record;
    record = _tamsu_vi::VNew<tagImageTextrueRes>(1, __FILE__, __LINE__);
    if (record == nullptr) return nullptr;
    group.SetAt(name.GetBuffer(), record);
    // The map is read back because SetAt reports no failure; the record is freed so it cannot
    // leak.
    if (Find(group, name) != record) {  // the map could not take the entry
        VDelete(record);
        return nullptr;
    }
    return record;
}

void CBaseLayer::FreeAll(CVMapStringToPtr& group) {
    _tamsu_vi::VPOSITION pos = group.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        group.GetNextAssoc(pos, key, value);
        // Only the record memory is freed; GL names are not deleted.
        VDelete(static_cast<tagImageTextrueRes*>(value));
    }
    group.RemoveAll();
}

tagImageTextrueRes* CBaseLayer::AddImageToGroup(CVString& name, tagImageRes* image) {
    // Make may reuse a count-0 record that ReleaseImageRes has not freed yet. Its texture
    // survives, and AttachImageToGroup then keeps it.
    if (name.IsEmpty() || image == nullptr) return nullptr;
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    tagImageTextrueRes* record = Find(m_imageGroup, name);
    if (record != nullptr && record->refCount > 0) {
        record->refCount += 1;
        return record;
    }
    record = Make(m_imageGroup, name);
    if (record == nullptr) return nullptr;
    CopySizes(*record, *image);
    record->refCount = 1;
    return record;
}

tagImageTextrueRes* CBaseLayer::AttachImageToGroup(CVString& name, tagImageRes* image) {
    if (name.IsEmpty() || image == nullptr || image->pixels == nullptr) return nullptr;
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    tagImageTextrueRes* record = Find(m_imageGroup, name);
    if (record == nullptr) return nullptr;
    // Sizes are refreshed even when the texture already exists.
    CopySizes(*record, *image);
    // A second attach of a live texture would leak the first name.
    if (record->glName != 0) return record;
    // CreateTextrue writes the GL name into the record; 0 there means it failed, and null is
    // answered.
    _tamsu_vi::CreateTextrue(record->glName, static_cast<int>(image->textureWidth),
                             static_cast<int>(image->textureHeight), static_cast<int>(image->bitsPerPixel),
                             image->pixels);
    return record->glName != 0 ? record : nullptr;
}

tagImageTextrueRes* CBaseLayer::GetImageFromGroup(CVString& name) {
    if (name.IsEmpty()) return nullptr;
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    tagImageTextrueRes* record = Find(m_imageGroup, name);
    // A record with count 0 stays stored until ReleaseImageRes, but it is hidden from callers.
    return record != nullptr && record->refCount > 0 ? record : nullptr;
}

void CBaseLayer::ReleaseTextrueFromGroup(CVString& name) {
    if (name.IsEmpty()) return;
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    tagImageTextrueRes* record = Find(m_imageGroup, name);
    // The count never drops below 0, so an extra release of an unused record is ignored.
    if (record != nullptr && record->refCount > 0) record->refCount -= 1;
}

namespace {

// The box of a label: lines are separated by backslashes; each line is s
// wide per character, the box is the longest line plus s/2 wide and s per
// line plus s/2 high (a single line gets no margin). Every line counts,
// the last one included, so a label whose last line is the longest gets a
// box it fits in.
void MeasureLabel(const CVString& text, int fontSize, uint32_t& width, uint32_t& height) {
    // Width counts characters, not glyph sizes. Example with s = 20: for "ab\cde", a backslash at
    // index 2 gives longest 2, start 3 and 2 lines. The last line is 3 long, so the width is 60 +
    // 10 = 70 and the height is 40 + 10 = 50. "abc" alone gives 60 by 20.
    const int length = text.GetLength();
    const int s = fontSize;
    int lines = 1;
    int longest = 0;
    int start = 0;
    for (int i = 0; i < length; ++i) {
        if (text.GetAt(i) != '\\') continue;
        if (i - start > longest) longest = i - start;
        start = i + 1;
        lines += 1;
    }
    if (lines == 1) {
        width = static_cast<uint32_t>(s * length);
        height = static_cast<uint32_t>(s);
        return;
    }
    if (length - start > longest) longest = length - start;
    width = static_cast<uint32_t>(s * longest + s / 2);
    height = static_cast<uint32_t>(s * lines + s / 2);
}

}  // namespace

tagImageTextrueRes* CBaseLayer::AddTextrueToGroup(CVString& name, tagMapDisStyle* style, CVString* text) {
    if (name.IsEmpty() || style == nullptr) return nullptr;
    switch (style->kind) {
        case MAPDISSTYLE_ICON:
        case MAPDISSTYLE_ARROW: {
            tagMapDisIconStyle* icon = static_cast<tagMapDisIconStyle*>(style);
            // The icon is loaded before the group mutex is taken, so a slow load does not block
            // other group calls.
            if (m_pStyle == nullptr || m_pStyle->LoadIconImage(icon) == 0) return nullptr;
            _tamsu_vi::CVMutexLock hold(m_mtxGroup);
            tagImageTextrueRes* record = Make(m_imageGroup, name);
            if (record == nullptr) return nullptr;
            CopySizes(*record, *icon);
            record->refCount = 1;
            return record;
        }
        case MAPDISSTYLE_TEXT: {
            const tagMapDisTextStyle* font = static_cast<const tagMapDisTextStyle*>(style);
            _tamsu_vi::CVMutexLock hold(m_mtxGroup);
            tagImageTextrueRes* record = Make(m_imageGroup, name);
            if (record == nullptr) return nullptr;
            // A record that already has a texture keeps the sizes it has.
            if (record->glName == 0)
                MeasureLabel(text != nullptr ? *text : name, font->fontSize, record->imageWidth, record->imageHeight);
            // Both kinds set the count to 1, even for a record that already had users.
            record->refCount = 1;
            return record;
        }
        default:
            return nullptr;
    }
}

tagImageTextrueRes* CBaseLayer::AddRefToGroup(CVString& name) {
    if (name.IsEmpty()) return nullptr;
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    tagImageTextrueRes* record = Find(m_imageGroup, name);
    if (record == nullptr || record->refCount <= 0) return nullptr;
    record->refCount += 1;
    return record;
}

tagImageTextrueRes* CBaseLayer::ShareTextrueInGroup(CVString& name, tagMapDisStyle* style, CVString* text) {
    if (style == nullptr) return nullptr;
    // AddRefToGroup answers null both for a missing record and for one with count 0; only then is
    // the record made anew.
    if (tagImageTextrueRes* record = AddRefToGroup(name)) return record;
    return AddTextrueToGroup(name, style, text);
}

tagImageTextrueRes* CBaseLayer::FrameTextrue(CVString& key, int styleId, int level, int kind, CVString* text,
                                             EMAPSTYLE drawStyle, int32_t& made, int32_t budget) {
    if (key.IsEmpty()) return nullptr;
    tagImageTextrueRes* record = GetImageFromGroup(key);
    // A record that already has a texture is answered at once and does not use up the budget.
    if (record == nullptr || record->glName != 0) return record;
    // Example with budget 3: after three attempts this frame, every record still without a texture
    // answers null until the caller resets made.
    if (made >= budget) return nullptr;
    tagMapDisStyle* style = m_pStyle != nullptr ? m_pStyle->GetResParam(static_cast<unsigned long>(styleId),
                                                                        static_cast<unsigned long>(level),
                                                                        static_cast<EMAPDISSTYLE>(kind), drawStyle)
                                                : nullptr;
    if (style == nullptr) return record;  // drawn with whatever the record holds
    // The attempt is counted before it is made, so failed texture creations also use up the
    // budget.
    made += 1;
    record = AttachTextrueToGroup(key, style, text);
    return record != nullptr && record->glName != 0 ? record : nullptr;
}

tagImageTextrueRes* CBaseLayer::AttachTextrueToGroup(CVString& name, tagMapDisStyle* style, CVString* text) {
    if (name.IsEmpty() || style == nullptr) return nullptr;
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    tagImageTextrueRes* record = Find(m_imageGroup, name);
    if (record == nullptr) return nullptr;
    if (style->kind == MAPDISSTYLE_ICON || style->kind == MAPDISSTYLE_ARROW) {
        tagMapDisIconStyle* icon = static_cast<tagMapDisIconStyle*>(style);
        // Unlike AddTextrueToGroup, an icon that cannot be loaded answers the record unchanged,
        // still without a texture.
        if (m_pStyle == nullptr || m_pStyle->LoadIconImage(icon) == 0) return record;
        CopySizes(*record, *icon);
        if (record->glName == 0)
            _tamsu_vi::CreateTextrue(record->glName, static_cast<int>(icon->textureWidth),
                                     static_cast<int>(icon->textureHeight), static_cast<int>(icon->bitsPerPixel),
                                     icon->pixels);
        return record->glName != 0 ? record : nullptr;
    }
    if (style->kind == MAPDISSTYLE_TEXT) {
        const tagMapDisTextStyle* font = static_cast<const tagMapDisTextStyle*>(style);
        // The label comes from text when given, otherwise from name, as in AddTextrueToGroup.
        const CVString& label = text != nullptr ? *text : name;
        if (record->glName == 0)
            _tamsu_vi::CreateFontTextrue(record->glName, label.GetBuffer(), font->fontSize, font->bytes[1],
                                         record->imageWidth, record->imageHeight, record->textureWidth,
                                         record->textureHeight, font->colours[0], font->colours[1], font->colours[2],
                                         font->bytes[2]);
        return record->glName != 0 ? record : nullptr;
    }
    // Other kinds leave the record untouched and answer it.
    return record;
}

unsigned int CBaseLayer::AddVBOToGroup(CVString& key, void* data, int bytes) {
    if (key.IsEmpty() || data == nullptr || bytes <= 0) return 0;
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    tagImageTextrueRes* record = Find(m_vboGroup, key);
    // A buffer still in use is shared, and the new data is ignored; only the count grows.
    if (record != nullptr && record->refCount > 0) {
        record->refCount += 1;
        return record->glName;
    }
    GLuint name = 0;
    // The buffer is made before the record. If Make fails, the buffer is deleted again so no GL
    // name leaks.
    glGenBuffers(1, &name);
    if (name == 0) return 0;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW);
    // Unbinding leaves GL_ARRAY_BUFFER at 0, so this call leaves no bound buffer behind for the
    // caller.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    record = Make(m_vboGroup, key);
    if (record == nullptr) {
        glDeleteBuffers(1, &name);
        return 0;
    }
    // A record nobody used any more may still hold the buffer that
    // ReleaseImageRes has not deleted yet.
    if (record->glName != 0) {
        GLuint old = record->glName;
        glDeleteBuffers(1, &old);
    }
    record->glName = name;
    record->refCount = 1;
    return name;
}

unsigned int CBaseLayer::GetVBOFromGroup(CVString& key) {
    if (key.IsEmpty()) return 0;
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    tagImageTextrueRes* record = Find(m_vboGroup, key);
    // A key whose count reached 0 answers 0, even while its buffer still exists.
    return record != nullptr && record->refCount > 0 ? record->glName : 0;
}

void CBaseLayer::ReleaseVBOFromGroup(CVString& key) {
    if (key.IsEmpty()) return;
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    tagImageTextrueRes* record = Find(m_vboGroup, key);
    // As with textures, the count stops at 0, and the buffer lives on until ReleaseImageRes.
    if (record != nullptr && record->refCount > 0) record->refCount -= 1;
}

void CBaseLayer::ReleaseImageRes() {
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    // Pass 0 walks the textures, pass 1 the vertex buffers.
    for (int pass = 0; pass < 2; ++pass) {
        CVMapStringToPtr& group = pass == 0 ? m_imageGroup : m_vboGroup;
        CVArray<CVString> unused;
        _tamsu_vi::VPOSITION pos = group.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            group.GetNextAssoc(pos, key, value);
            tagImageTextrueRes* record = static_cast<tagImageTextrueRes*>(value);
            if (record->refCount != 0) continue;
            const int before = unused.GetSize();
            unused.Add(key);
            if (unused.GetSize() == before) continue;  // no memory: freed on a later call
            if (pass == 0) {
                _tamsu_vi::ReleaseTextrue(record->glName);
            } else if (record->glName != 0) {
                GLuint name = record->glName;
                glDeleteBuffers(1, &name);
            }
            VDelete(record);
        }
        // Keys are removed after the walk instead of during it, so the map is not changed while
        // GetNextAssoc walks it.
        for (int i = 0; i < unused.GetSize(); ++i) group.RemoveKey(unused[i].GetBuffer());
    }
}

void CBaseLayer::ResetImageRes() {
    _tamsu_vi::CVMutexLock hold(m_mtxGroup);
    CVMapStringToPtr* groups[2] = {&m_imageGroup, &m_vboGroup};
    for (CVMapStringToPtr* group : groups) {
        _tamsu_vi::VPOSITION pos = group->GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            group->GetNextAssoc(pos, key, value);
            tagImageTextrueRes* record = static_cast<tagImageTextrueRes*>(value);
            // The names are dropped without glDelete calls; the counts stay as they are.
            record->glName = 0;
            record->widths.RemoveAll();
        }
    }
}

// ---------------------------------------------------------------- handles

unsigned int CBaseLayer::AttachHandle(CBaseLayer* layer) { return static_cast<uint32_t>(VJavaHandle::Attach(layer)); }

CBaseLayer* CBaseLayer::ResolveHandle(unsigned int handle) {
    // 0 and VI_MAPLAYER_ALL never name a single layer here, so they resolve to null without a
    // lookup.
    if (handle == 0 || handle == VI_MAPLAYER_ALL) return nullptr;
    return static_cast<CBaseLayer*>(VJavaHandle::Resolve(static_cast<int32_t>(handle)));
}

void CBaseLayer::DetachHandle(unsigned int handle) {
    // The same two values are skipped, so nothing is detached for them.
    if (handle == 0 || handle == VI_MAPLAYER_ALL) return;
    VJavaHandle::Detach(static_cast<int32_t>(handle));
}

}  // namespace _tamsu_framework
