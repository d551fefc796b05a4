// The usage log's component: Java records what the user does through it; it
// keeps the records in the record store and decides when a batch is closed
// and handed to the uploader: when it would outgrow its size limit, when the
// periodic timer 4110 fires, or at once for a timely record.
//
// The interface runs on the Java thread, the timer message on the thread
// that delivers messages, the uploader's callbacks on the HTTP socket thread
// and the long-link thread. The store and the uploader guard their own data;
// the engine holds no lock.
#ifndef APP_BASE_USERDATACOLLECT_USERDATACOLLECTENGINE_H
#define APP_BASE_USERDATACOLLECT_USERDATACOLLECTENGINE_H

#include <atomic>
#include <cstdint>

#include "UDCDataManager.h"
#include "UDCNetManager.h"
#include "services/VComponent.h"
#include "services/userdatacollect/VUserDataCollectInterface.h"
#include "vos/VMsg.h"

namespace _tamsu_app {

using _tamsu_framework::IVUserDataCollectInterface;
using _tamsu_framework::VHRESULT;

class CUserDataCollectEngine final
    : public _tamsu_framework::CVSingletonComponent<CUserDataCollectEngine, IVUserDataCollectInterface>,
      public _tamsu_vi::CVMsgObserver {
public:
    static const char kInterfaceId[];
    static const unsigned int kTimerId = 4110;
    static const int kDefaultLimit = 3072;
    static const int kMinLimit = 1024;

    CUserDataCollectEngine();
    ~CUserDataCollectEngine() override;

    // 0x80004003 while no instance lives; otherwise the component's answer.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int Create(const CVString& dir, CVBundle& head) override;
    void AppendRecord(const CVString& act, CVBundle* details) override;
    void Save() override;
    void AppendTimelyRecord(const CVString& act, CVBundle* details) override;
    int SetTimeVal(const unsigned int& seconds) override;
    void SetRecordsFileSize(const unsigned long& bytes) override;

    // Closes the batch into a batch file and queues it; the store's answer.
    int UploadRecord();
    // Message 17 with wParam 4110 closes the batch; answers 0 for every
    // message, so later observers still see it.
    int Update(unsigned int id, unsigned int wParam, int lParam) override;
    // What the uploader asks of the store (ops 2 to 5); 0 for a null store
    // or another op.
    static int AfterUpload(void* store, int op, CVArray<CVString>& list);

    // Parks the queued texts (nothing is read back into a queue about to go)
    // and stops observing messages.
    void BeforeDestroy();

    // For tests.
    CUDCDataManager& Store() { return m_data; }
    CUDCNetManager& Uploader() { return m_net; }
    int Limit() const { return m_nLimit.load(); }

private:
    CUDCDataManager m_data;
    CUDCNetManager m_net;
    std::atomic<int32_t> m_nLimit;
};

}  // namespace _tamsu_app

#endif  // APP_BASE_USERDATACOLLECT_USERDATACOLLECTENGINE_H
