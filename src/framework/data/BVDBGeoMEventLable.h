// An event label (type 10): a traffic event placed on the map, built from one
// object of the traffic events' JSON answer rather than from binary data.
// Its key, a digest of everything the event shows, lets the traffic part tell
// events apart across answers. Filled by the traffic events reader.
#ifndef VI_FRAMEWORK_DATA_BVDBGEOMEVENTLABLE_H
#define VI_FRAMEWORK_DATA_BVDBGEOMEVENTLABLE_H

#include <cstdint>

#include "com/util/json/cJSON.h"
#include "data/BVDBGeoObj.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"

namespace _tamsu_framework {

class CBVDBGeoMEventLable : public CBVDBGeoObj {
public:
    CBVDBGeoMEventLable();
    ~CBVDBGeoMEventLable() override;
    // Deep copies; a copy whose points could not be allocated has none.
    CBVDBGeoMEventLable(const CBVDBGeoMEventLable& o);
    CBVDBGeoMEventLable& operator=(const CBVDBGeoMEventLable& o);
    // The same copy answering false (this released) when memory ran out.
    [[nodiscard]] bool CopyFrom(const CBVDBGeoMEventLable& o);

    void Init();
    void Release();

    // Reads nothing: event labels come from JSON.
    using CBVDBGeoObj::Read;
    // Fills the label from one JSON object whose members "title", "des",
    // "geo", "type" (strings) and "style", "starttime", "endtime" (numbers)
    // are all required; the city code and data time are set before. Answers
    // 0, or -1 with error 3 (a member missing or of another type; the members
    // before it stay filled) or 102 (no key could be formed).
    int Read(_tamsu_vi::cJSON* item, int& error);

    int32_t m_nCityCode = 0;
    int32_t m_nDataTime = 0;
    _tamsu_vi::CVString m_strTitle;
    _tamsu_vi::CVString m_strDes;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int16_t m_nReserved = 0;
    uint16_t m_nPointCount = 0;
    _tamsu_vi::_VPoint* m_pPoints = nullptr;  // owned, m_nPointCount entries
    int32_t m_nEventType = -1;
    int32_t m_nStyle = 0;
    int32_t m_nStartTime = 0;
    int32_t m_nEndTime = 0;
    char m_szKey[32] = {};  // "<city>_" and digest digits, terminated
};

// The decimal value of a text as the servers write numbers in strings: an
// optional sign and digits; anything else, or a value beyond 32 bits, gives 0.
int32_t BVDBDecimalValue(const char* text);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBGEOMEVENTLABLE_H
