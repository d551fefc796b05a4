// The usage log's uploader: delivers batch files and single record texts to
// the log server, one item of each kind at a time.
//
// Batch files go as multipart POSTs of "/up". Record texts go as messages of
// module 1 over the long link, or, while the long link is stopped, as GETs of
// "/ups?data=". The uploader never touches files itself: it asks the record
// store, through the callback the collecting engine gave it, to delete a
// delivered file (op 2), keep failed texts in the store file "store" (op 3),
// keep surplus texts in a new tick-named store file (op 4) or read a store
// file back (op 5).
//
// Threads: queue additions come from the Java thread, HTTP events from the
// socket thread, long-link answers from the long-link thread, where the
// message layer may hold its own mutex. So the uploader never calls the long
// link or an HTTP client while holding its own mutexes: a Java thread adding
// a text while an answer arrives cannot deadlock.
#ifndef APP_BASE_USERDATACOLLECT_UDCNETMANAGER_H
#define APP_BASE_USERDATACOLLECT_UDCNETMANAGER_H

#include <cstdint>

#include "com/http/VHttpClient.h"
#include "com/util/VBundle.h"
#include "core/VHttpClientPool.h"
#include "services/longlink/VLongLinkInterface.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_app {

using _tamsu_framework::IVHttpClientPoolInterface;
using _tamsu_framework::IVLongLinkInterface;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

class CUDCNetManager : public _tamsu_vi::CVHttpEventObserver {
public:
    // What the record store is asked to do with list.
    enum {
        kOpDelivered = 2,  // delete the delivered file list[0]
        kOpKeep = 3,       // append list to the store file "store"
        kOpSpill = 4,      // append list to a new tick-named store file
        kOpReadBack = 5,   // fill list from one store file and delete it
    };
    typedef int (*AfterUploadCallback)(void* store, int op, CVArray<CVString>& list);

    static const int kFileRequestType = 4;
    static const int kRecordRequestType = 22;
    static const int kModule = 1;

    CUDCNetManager();
    // Cancels and gives back both clients, leaves the long link.
    ~CUDCNetManager() override;
    CUDCNetManager(const CUDCNetManager&) = delete;
    CUDCNetManager& operator=(const CUDCNetManager&) = delete;

    // Keeps "pd", "os", "ver", "im" of head, takes the file client and the
    // long link; 0 for a null store, a missing key or no long link.
    int Init(CVBundle& head, void* store, AfterUploadCallback callback);
    // 1: register with the long link (0 when one is held or it cannot be
    // made); 0: take a GET client for records (0 when one is held).
    int InitRecordClient(int useLongLink);

    void AddUpLoadFile(CVString& path);
    void AddUpLoadFiles(CVArray<CVString>& paths);
    // Queues a text; beyond 10 queued, all but the first 5 spill into a store
    // file.
    void AddUpLoadRecord(const CVString& text);
    void AddUpLoadRecords(CVArray<CVString>& texts);
    // Queued texts go to a new store file; with none queued one store file is
    // read back into the queue.
    void GetLeaveRecords();
    // Queued texts go to a new store file; nothing is read back (the queue
    // is about to go).
    void ParkRecords();

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;
    static int LongLinkDataCallBack(void* owner, _tamsu_framework::_ELongLinkStatus status, int id, const void* data,
                                    int len, int isPush);

    // For tests.
    int QueuedRecords();
    int QueuedFiles();
    bool RecordBusy();
    bool FileBusy();
    bool UsesLongLink();

private:
    void UpLoadFile();
    void StartNextFile();
    void StartNextRecord();
    // The busy text (when it is the one sent under id) goes to the store.
    void UpLoadRecordFail(int id, bool viaLink);
    void UpLoadRecordOK(int id, bool viaLink);
    // Texts from position start on go to a new store file (limit 0); with
    // limit > 0 and none queued, one store file is read back.
    void ResizeRecordsNum(int start, int limit);
    void ReleaseRecordClient();
    int Call(int op, CVArray<CVString>& list);

    CVBundle m_head;
    // File side.
    _tamsu_vi::CVMutex m_fileMutex;
    int32_t m_nFileCounter;
    CVArray<CVString> m_files;
    int32_t m_bFileBusy;
    CVString m_strCurrentFile;
    // Record side: queue, current text, busy flag and counters, one mutex.
    int32_t m_nRecordCounter;
    CVArray<CVString> m_records;
    _tamsu_vi::CVMutex m_recordMutex;
    int32_t m_bRecordBusy;
    CVString m_strCurrentRecord;
    _tamsu_vi::CVHttpClient* m_pFileClient;
    IVHttpClientPoolInterface* m_pPool;
    _tamsu_vi::CVHttpClient* m_pRecordClient;
    AfterUploadCallback m_pfnCallback;
    void* m_pStore;
    IVLongLinkInterface* m_pLongLink;
    int32_t m_nLongLinkCounter;
    int32_t m_bLongLink;     // 1 while texts go over the long link
    int32_t m_bBusyViaLink;  // the busy text went over the long link
};

}  // namespace _tamsu_app

#endif  // APP_BASE_USERDATACOLLECT_UDCNETMANAGER_H
