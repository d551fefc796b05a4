// What route guidance decides comes back to the engine control as a queue of
// events, each carrying one piece of output (a voice prompt, a road name, a
// junction picture, lanes, a hazard or camera icon, remaining distance) for
// the engine control to turn into out-messages. The guidance director fills
// the implementation objects; the engine control reads them through the
// getters, on the engine thread only.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGEVENTS_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGEVENTS_H

#include <cstdint>

#include "util/NaviEngineDefine.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace navi {

// Event kinds (the first field of an event).
enum _RG_Event_Kind_Enum : int32_t {
    RG_Event_Kind_Invalid = 0,
    RG_Event_Kind_Speak = 1,
    RG_Event_Kind_CurRoadShow = 2,
    RG_Event_Kind_CurRoadUpdate = 3,
    RG_Event_Kind_CurRoadHide = 4,
    RG_Event_Kind_SimpleMapShow = 5,
    RG_Event_Kind_SimpleMapUpdate = 6,
    RG_Event_Kind_SimpleMapHide = 7,
    RG_Event_Kind_ExpandMapShow = 8,
    RG_Event_Kind_ExpandMapUpdate = 9,
    RG_Event_Kind_ExpandMapHide = 10,
    RG_Event_Kind_LaneShow = 11,
    RG_Event_Kind_LaneUpdate = 12,
    RG_Event_Kind_LaneHide = 13,
    RG_Event_Kind_DirectBoardShow = 17,
    RG_Event_Kind_DirectBoardUpdate = 18,
    RG_Event_Kind_DirectBoardHide = 19,
    RG_Event_Kind_JointShow = 20,
    RG_Event_Kind_SpeedCameraShow = 41,
    RG_Event_Kind_AccidentShow = 47,
    RG_Event_Kind_AccidentHide = 49,
    RG_Event_Kind_RemainShow = 50,
    RG_Event_Kind_RemainUpdate = 51,
    RG_Event_Kind_RemainHide = 52,
};

// Voice content: the speak kind (1, or 16 for a prompt replayed on request),
// the sound mode, and an owned byte buffer (UTF-16 text).
class CRGSpeakContent {
public:
    CRGSpeakContent();
    CRGSpeakContent(const CRGSpeakContent& o);
    ~CRGSpeakContent();
    // Frees the old buffer, copies the two words and, for a source of
    // nonzero length, a fresh copy of its buffer. When that copy cannot be
    // allocated the buffer stays null and the length 0.
    CRGSpeakContent& operator=(const CRGSpeakContent& o);

    // Replaces the buffer by a copy of length bytes; false (buffer empty)
    // when memory runs out.
    bool SetBuffer(const void* data, uint32_t length);

    int32_t m_nSpeakKind;
    int32_t m_nSoundMode;
    uint8_t* m_pBuffer;   // NMalloc, or null
    uint32_t m_unLength;  // bytes
};

// The data of one event, filled by the guidance director.
class CRGEventImp {
public:
    CRGEventImp();

    int32_t m_enKind;  // _RG_Event_Kind_Enum
    CRGSpeakContent m_clSpeak;
    int32_t m_nMapKind;  // 1 junction pictures and direction boards, else 0
    _NE_CrossShape_t m_stCrossShape;
    _tamsu_vi::CVString m_strPicture[3];
    const uint8_t* m_pVectorMap;  // never filled here
    uint32_t m_unVectorMapSize;
    int32_t m_anValue[3];
    _tamsu_vi::CVString m_strOtherInfo;
    _tamsu_vi::CVString m_strCurRoadName;
    int32_t m_nCameraType;
    uint32_t m_unCameraSpeed;
    int32_t m_enJointType;  // _NE_Joint_Type_Enum
    _NE_VehicleLineInfo_t m_stLane;
    _NE_HighwayBoardInfo_t m_stHighwayBoard;
};

// One event. Getters answer 1, or 2 when the event has no data.
class CRGEvent {
public:
    // Allocates the implementation object; without it every getter answers 2.
    CRGEvent();
    ~CRGEvent();
    CRGEvent(const CRGEvent&) = delete;
    CRGEvent& operator=(const CRGEvent&) = delete;

    // The data the director fills; null when it could not be allocated.
    CRGEventImp* GetImp() { return m_pImp; }

    int GetRGEventKind() const { return m_pImp != nullptr ? m_pImp->m_enKind : 0; }
    int GetMapKind() const { return m_pImp != nullptr ? m_pImp->m_nMapKind : 0; }
    // A deep copy of the voice content.
    int GetSpeakContent(CRGSpeakContent& out) const;
    // The three picture names into caller buffers of size units each (a null
    // buffer is skipped); each is zeroed first and always terminated.
    int GetRasterMapContent(unsigned short* first, unsigned short* second, unsigned short* third,
                            unsigned int size) const;
    int GetVectorMapContent(const uint8_t*& data, uint32_t& size) const;
    int GetOtherInfo(_NE_CrossShape_t& shape, int& first, int& second, int& third, unsigned short* text,
                     unsigned int size) const;
    int GetCurRoadName(unsigned short* text, unsigned int size) const;
    int GetCameraInfo(int* type, unsigned int* speed) const;
    int GetJointType(_NE_Joint_Type_Enum* type) const;
    int GetLaneContent(_NE_VehicleLineInfo_t& out) const;
    int GetHighwayBoardContent(_NE_HighwayBoardInfo_t& out) const;
    // The first two values.
    int GetAssistantDist(int* first, int* second) const;

    // Copies text into size units of dst: zeroed first, at most size - 1
    // units, always terminated. Nothing for a null dst or size 0.
    static void CopyText(const _tamsu_vi::CVString& text, unsigned short* dst, unsigned int size);

private:
    CRGEventImp* m_pImp;  // owned
};

// The director's queue of events, oldest first.
class CRGEventsImp {
public:
    ~CRGEventsImp();
    _tamsu_vi::CVArray<CRGEvent*, CRGEvent*> m_arrEvents;  // owned
};

class CRGEvents {
public:
    CRGEvents();
    // Deletes the events still queued.
    ~CRGEvents();
    CRGEvents(const CRGEvents&) = delete;
    CRGEvents& operator=(const CRGEvents&) = delete;

    // Queues an event, taking it over; false (event deleted) when the queue
    // cannot grow.
    bool PushEvent(CRGEvent* event);
    // Removes and returns the oldest event (the caller deletes it), or null.
    CRGEvent* PopEvent();
    // Deletes every queued event.
    void Clear();
    int GetSize() const { return m_pImp != nullptr ? m_pImp->m_arrEvents.GetSize() : 0; }
    // False when the queue's data could not be allocated.
    bool IsValid() const { return m_pImp != nullptr; }

private:
    CRGEventsImp* m_pImp;  // owned
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGEVENTS_H
