/*
 * Holds what a guidance event carries and hands out copies of it. CRGSpeakContent keeps a speak
 * kind, a sound mode and a byte buffer it owns, deep-copied on copy and on assignment. CRGEvent
 * keeps its data in a CRGEventImp built with NMalloc and placement new; each getter copies fields
 * out and answers 2 when that allocation failed. CRGEvents is a first-in first-out queue that owns
 * its events until they are popped.
 */
#include "driver_guide/routeguide/RGEvents.h"

#include <cstring>
#include <new>

#include "util/NMem.h"

namespace navi {

CRGSpeakContent::CRGSpeakContent() : m_nSpeakKind(1), m_nSoundMode(0), m_pBuffer(nullptr), m_unLength(0) {}

// Delegating to the default constructor nulls the buffer first, so the SetBuffer inside the
// assignment has nothing stale to free.
CRGSpeakContent::CRGSpeakContent(const CRGSpeakContent& o) : CRGSpeakContent() { *this = o; }

CRGSpeakContent::~CRGSpeakContent() {
    // A buffer is only kept together with a nonzero length, so this check frees every buffer held.
    if (m_pBuffer != nullptr && m_unLength != 0) NFree(m_pBuffer);
}

bool CRGSpeakContent::SetBuffer(const void* data, uint32_t length) {
    // The old buffer is freed first, so an allocation failure leaves the content empty and returns
    // false rather than keeping stale bytes.
    if (m_pBuffer != nullptr && m_unLength != 0) NFree(m_pBuffer);
    m_pBuffer = nullptr;
    m_unLength = 0;
    if (length == 0) return true;
    uint8_t* copy = static_cast<uint8_t*>(NMalloc(length, __FILE__, __LINE__));
    if (copy == nullptr) return false;
    std::memcpy(copy, data, length);
    m_pBuffer = copy;
    m_unLength = length;
    return true;
}

CRGSpeakContent& CRGSpeakContent::operator=(const CRGSpeakContent& o) {
    // Without this check, SetBuffer would free the source's buffer before copying from it.
    if (this == &o) return *this;
    m_nSpeakKind = o.m_nSpeakKind;
    m_nSoundMode = o.m_nSoundMode;
    // A null source buffer copies as length 0, giving an empty content. A failed allocation also
    // leaves this content empty.
    SetBuffer(o.m_pBuffer, o.m_pBuffer != nullptr ? o.m_unLength : 0);
    return *this;
}

CRGEventImp::CRGEventImp()
    : m_enKind(0),
      m_nMapKind(0),
      m_stCrossShape(),
      m_pVectorMap(nullptr),
      m_unVectorMapSize(0),
      m_anValue(),
      m_nCameraType(0),
      m_unCameraSpeed(0),
      m_enJointType(0),
      m_stLane(),
      m_stHighwayBoard() {}

CRGEvent::CRGEvent() : m_pImp(nullptr) {
    // If the allocation fails, m_pImp stays null and every getter answers 2.
    void* block = NMalloc(sizeof(CRGEventImp), __FILE__, __LINE__);
    if (block != nullptr) m_pImp = ::new (block) CRGEventImp;
}

CRGEvent::~CRGEvent() {
    if (m_pImp == nullptr) return;
    // The object is destroyed by hand and freed with NFree to match the placement new on an
    // NMalloc block.
    m_pImp->~CRGEventImp();
    NFree(m_pImp);
}

void CRGEvent::CopyText(const _tamsu_vi::CVString& text, unsigned short* dst, unsigned int size) {
    if (dst == nullptr || size == 0) return;
    // The whole destination is zeroed and at most size - 1 units are copied, so the text always
    // ends in a zero. Example: size 32 and a 40-character name give 31 characters followed by a
    // zero at index 31.
    std::memset(dst, 0, size * sizeof(unsigned short));
    unsigned int n = static_cast<unsigned int>(text.GetLength());
    if (n > size - 1) n = size - 1;
    if (n > 0) std::memcpy(dst, static_cast<const unsigned short*>(text), n * sizeof(unsigned short));
}

int CRGEvent::GetSpeakContent(CRGSpeakContent& out) const {
    if (m_pImp == nullptr) return 2;
    out = m_pImp->m_clSpeak;
    return 1;
}

int CRGEvent::GetRasterMapContent(unsigned short* first, unsigned short* second, unsigned short* third,
                                  unsigned int size) const {
    if (m_pImp == nullptr) return 2;
    CopyText(m_pImp->m_strPicture[0], first, size);
    CopyText(m_pImp->m_strPicture[1], second, size);
    CopyText(m_pImp->m_strPicture[2], third, size);
    return 1;
}

int CRGEvent::GetVectorMapContent(const uint8_t*& data, uint32_t& size) const {
    if (m_pImp == nullptr) return 2;
    // This is the event's own pointer, not a copy, so it is valid only while the event lives.
    data = m_pImp->m_pVectorMap;
    size = m_pImp->m_unVectorMapSize;
    return 1;
}

int CRGEvent::GetOtherInfo(_NE_CrossShape_t& shape, int& first, int& second, int& third, unsigned short* text,
                           unsigned int size) const {
    if (m_pImp == nullptr) return 2;
    shape = m_pImp->m_stCrossShape;
    // GetAssistantDist reads the same first two values.
    first = m_pImp->m_anValue[0];
    second = m_pImp->m_anValue[1];
    third = m_pImp->m_anValue[2];
    CopyText(m_pImp->m_strOtherInfo, text, size);
    return 1;
}

int CRGEvent::GetCurRoadName(unsigned short* text, unsigned int size) const {
    if (m_pImp == nullptr) return 2;
    CopyText(m_pImp->m_strCurRoadName, text, size);
    return 1;
}

int CRGEvent::GetCameraInfo(int* type, unsigned int* speed) const {
    if (m_pImp == nullptr) return 2;
    if (type != nullptr) *type = m_pImp->m_nCameraType;
    if (speed != nullptr) *speed = m_pImp->m_unCameraSpeed;
    return 1;
}

int CRGEvent::GetJointType(_NE_Joint_Type_Enum* type) const {
    if (m_pImp == nullptr) return 2;
    if (type != nullptr) *type = static_cast<_NE_Joint_Type_Enum>(m_pImp->m_enJointType);
    return 1;
}

int CRGEvent::GetLaneContent(_NE_VehicleLineInfo_t& out) const {
    if (m_pImp == nullptr) return 2;
    out = m_pImp->m_stLane;
    return 1;
}

int CRGEvent::GetHighwayBoardContent(_NE_HighwayBoardInfo_t& out) const {
    if (m_pImp == nullptr) return 2;
    out = m_pImp->m_stHighwayBoard;
    return 1;
}

int CRGEvent::GetAssistantDist(int* first, int* second) const {
    if (m_pImp == nullptr) return 2;
    if (first != nullptr) *first = m_pImp->m_anValue[0];
    if (second != nullptr) *second = m_pImp->m_anValue[1];
    return 1;
}

CRGEventsImp::~CRGEventsImp() {
    for (int i = 0; i < m_arrEvents.GetSize(); ++i) delete m_arrEvents[i];
    m_arrEvents.RemoveAll();
}

// Because of nothrow new, m_pImp may be null; PushEvent then skips the Add.
CRGEvents::CRGEvents() : m_pImp(new (std::nothrow) CRGEventsImp) {}

CRGEvents::~CRGEvents() { delete m_pImp; }

bool CRGEvents::PushEvent(CRGEvent* event) {
    if (event == nullptr) return false;
    int before = GetSize();
    // Ownership passes to the queue. If the queue did not grow, the event is deleted and false is
    // returned, so the caller must not use it afterwards.
    if (m_pImp != nullptr) m_pImp->m_arrEvents.Add(event);
    if (GetSize() == before + 1) return true;
    delete event;
    return false;
}

CRGEvent* CRGEvents::PopEvent() {
    if (GetSize() == 0) return nullptr;
    // Events are taken from the front, so they come out in push order; the caller owns the
    // returned event.
    CRGEvent* event = m_pImp->m_arrEvents[0];
    m_pImp->m_arrEvents.RemoveAt(0);
    return event;
}

void CRGEvents::Clear() {
    // Pops until the queue is empty, deleting each event.
    CRGEvent* event;
    while ((event = PopEvent()) != nullptr) delete event;
}

}  // namespace navi
