// Navigation statistics as the application bridge sees them: every guided
// trip is recorded as a compact track of events, kept in a crash-safe cache
// file while it runs, turned into an upload record when it ends and uploaded
// to the statistics server when the network allows.
//
// The bridge creates the one instance (GetInstance), initialises it, hands it
// the engine with NaviStart, feeds it every engine out-message through
// PostNaviEvent (on the engine's callback thread) and every network change
// through PostNetStatusChangeEvent. Both only queue work for the statistics
// thread and never block on files or the network.
#ifndef NAVI_STATISTICS_NAVISTATISTICSIF_H
#define NAVI_STATISTICS_NAVISTATISTICSIF_H

#include "util/NaviEngineDefine.h"

namespace navi {
class CNaviEngineIF;
struct _NE_OutMessage_t;
}  // namespace navi

class CNaviStatisticsIF {
public:
    // Prepares the files (an interrupted trip becomes an upload record, a
    // pending file left half cut is restored) and starts the statistics
    // thread. 1, or 0 when the thread cannot be started.
    virtual int Init() = 0;
    // Stops the trip and the thread, drops queued work and any upload in
    // progress (records already sent are cut from the pending file) and
    // closes the files. 1.
    virtual int UnInit() = 0;
    // Connects the engine whose out-messages follow; without one every
    // out-message is ignored. 1.
    virtual int NaviStart(navi::CNaviEngineIF* engine) = 0;
    virtual int NaviStop() = 0;
    // Turns one engine out-message into statistics events; 1.
    virtual int PostNaviEvent(navi::_NE_OutMessage_Type_Enum type, const navi::_NE_OutMessage_t& message) = 0;
    // Starts uploading when status becomes 2 (connected) and stops when it
    // leaves 2; 1.
    virtual int PostNetStatusChangeEvent(navi::_NE_NetStatus_Enum status) = 0;

    // The process-wide instance, made on first use, or the stand-in put in
    // its place.
    static CNaviStatisticsIF* GetInstance();
    // Puts a stand-in in the instance's place (null gives the real one back),
    // so that callers reaching the collector only through GetInstance can be
    // tested without its thread and files.
    static void SetInstance(CNaviStatisticsIF* standIn);

protected:
    virtual ~CNaviStatisticsIF() = default;
};

#endif  // NAVI_STATISTICS_NAVISTATISTICSIF_H
