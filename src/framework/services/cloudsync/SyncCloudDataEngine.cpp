/*
 * Holds cloud sync's record-to-bundle conversions, the engine's forwarding of Java calls to its
 * HTTP side, and that side's batch loop. SyncCloudData cancels any run, stores the pending
 * records, and PostData sends the first batch. Update collects the answer into m_buffer, and
 * OnComplete parses it with ParseAnswer, merges it into m_result, then sends the next batch or
 * posts 521 with a code. m_nCounter, shared under m_mutex, is raised by every request and every
 * cancel, and each event must carry the current value, so events from an earlier request or run
 * are dropped.
 */
#include "services/cloudsync/SyncCloudDataEngine.h"

#include <cstdlib>
#include <cstring>

#include "vos/VCMMap.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

const char kSyncCloudDataClsid[] = "tamsu_map_syncclouddata_0";
const char kSyncCloudDataIid[] = "tamsu_map_syncclouddata_control";
const char CSyncCloudDataEngine::kInterfaceId[] = "tamsu_map_syncclouddata_control";

VHRESULT IVSyncCloudDataFactory::CreateInstance(CVString const& iid, void** out) {
    return CSyncCloudDataEngine::CreateInstance(iid, out);
}

// ---------------------------------------------------------------- records

void tagSyncData::GetBundle(CVBundle& out) const {
    // Clearing first drops keys left in a reused bundle, as tagCloudSyncRst::GetBundle reuses one
    // for both sides.
    out.Clear();
    out.SetInt(CVString("id"), id);
    out.SetInt(CVString("version"), version);
    out.SetInt(CVString("type"), type);
    out.SetInt(CVString("action"), action);
    out.SetString(CVString("data"), data);
}

void tagSynDataContent::GetBundle(CVBundle& out) const {
    out.Clear();
    out.SetInt(CVString("version"), version);
    out.SetInt(CVString("size"), size);
    // With size 0 or less, "arrdata" is left out even if records are held.
    if (size <= 0) return;
    CVArray<CVBundle> items;
    for (int i = 0; i < records.GetSize(); ++i) {
        CVBundle one;
        records[i].GetBundle(one);
        items.Add(one);
    }
    out.SetBundleArray(CVString("arrdata"), items);
}

void tagSynDataContent::Clear() {
    version = 0;
    size = 0;
    records.RemoveAll();
}

void tagCloudSyncRst::GetBundle(CVBundle& out) const {
    out.Clear();
    CVBundle part;
    upload.GetBundle(part);
    out.SetBundle(CVString("upload"), part);
    download.GetBundle(part);
    out.SetBundle(CVString("download"), part);
}

void tagCloudSyncRst::Clear() {
    upload.Clear();
    download.Clear();
}

// ---------------------------------------------------------------- engine

int CSyncCloudDataEngine::SetUserInfo(CVBundle& info) {
    CVString* token = info.GetString(CVString("kquss"));
    // Without "kquss" the previous token stays in use.
    if (token == nullptr) return 0;
    m_http.SetToken(*token);
    return 1;
}

int CSyncCloudDataEngine::GetUserInfo(CVBundle& out) {
    out.SetString(CVString("kquss"), m_http.Token());
    return 1;
}

int CSyncCloudDataEngine::SyncData(CVBundle& in) {
    CVString* data = in.GetString(CVString("data"));
    CVString* version = in.GetString(CVString("version"));
    if (data == nullptr || version == nullptr) return 0;
    CVString* type = in.GetString(CVString("type"));
    // "type" is optional and goes out as an empty string when absent.
    return m_http.SyncCloudData(*data, *version, type != nullptr ? *type : CVString());
}

// ---------------------------------------------------------------- HTTP side

CSyncCloudDataHttp::CSyncCloudDataHttp()
    : m_nCounter(0), m_nAction(0), m_nTotal(0), m_nConfirmed(0), m_nLocalVersion(0) {
    // The mutex is created here, before Startup or any call can lock it.
    m_mutex.Create();
}

CSyncCloudDataHttp::~CSyncCloudDataHttp() { m_client.Close(); }

int CSyncCloudDataHttp::Startup() {
    m_client.Open(this, kRequestType, 1);
    return 1;
}

void CSyncCloudDataHttp::SetTimeOutMs(unsigned int ms) { m_client.SetTimeOutMs(ms); }

void CSyncCloudDataHttp::CancelSyncData() {
    // The client first and without the mutex: its socket thread may be
    // waiting for the mutex inside Update.
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    if (client != nullptr) {
        client->CancelRequest();
        client->ClearPostParam();
    }
    // The counter and buffer are reset under the mutex, so Update either sees the old counter with
    // the old buffer or the new counter with an empty one.
    CVMutexLock lock(m_mutex);
    ++m_nCounter;  // whatever still arrives for the old run is ignored
    m_buffer.Free();
    m_result.Clear();
    m_pending.Clear();
    m_nTotal = 0;
    m_nConfirmed = 0;
    m_nAction = 0;
}

int CSyncCloudDataHttp::SyncCloudData(const CVString& data, const CVString& version, const CVString& type) {
    CancelSyncData();
    CVBundle pending;
    pending.InitWithString(data);
    int32_t total = pending.GetInt(CVString("size"));
    CVArray<CVBundle>* records = pending.GetBundleArray(CVString("data"));
    // A count the records cannot back would make a batch read past them.
    if (total < 0 || (records != nullptr && total > records->GetSize())) return 0;
    // Only the first 15 characters are copied, each cut to a char, and strtol stops at the first
    // non-digit: "123abc" gives 123 and an empty version gives 0.
    char digits[16] = {0};
    for (int i = 0; i < version.GetLength() && i < 15; ++i) digits[i] = static_cast<char>(version.GetAt(i));
    CVMutexLock lock(m_mutex);
    m_pending = pending;
    m_nTotal = total;
    m_version = version;
    m_nLocalVersion = static_cast<int32_t>(std::strtol(digits, nullptr, 10));
    m_type = type;
    // PostData takes the mutex itself.
    lock.Unlock();
    return PostData(1);
}

int CSyncCloudDataHttp::PostData(int first) {
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    CVString url = m_client.Url("sync", "/user/sync?", true);
    // Without a client or a "sync" address nothing is sent and the run stays set up.
    if (client == nullptr || url.IsEmpty()) return 0;

    CVString postData, localVersion, type, token;
    unsigned int counter;
    {
        CVMutexLock lock(m_mutex);
        // The first call always posts, so a run of 0 records still sends one request with size 0;
        // later calls stop once all are confirmed.
        if (!first && m_nConfirmed >= m_nTotal) return 1;
        m_nAction = kActionSync;
        CVBundle post;
        CVArray<CVBundle>* records = m_pending.GetBundleArray(CVString("data"));
        if (records != nullptr) {
            // Positions count down from the end. With 20 records: confirmed 0 sends 19..12,
            // confirmed 8 sends 11..4, and confirmed 16 sends 4 records, 3..0.
            int n = m_nTotal - m_nConfirmed;
            if (n > kBatch) n = kBatch;
            CVArray<CVBundle> batch;
            for (int i = 0; i < n; ++i) {
                int at = m_nTotal - 1 - m_nConfirmed - i;
                if (at < 0 || at >= records->GetSize()) break;
                batch.Add((*records)[at]);
            }
            post.SetBundleArray(CVString("data"), batch);
            post.SetInt(CVString("size"), batch.GetSize());
        } else {
            post.SetInt(CVString("size"), 0);
        }
        post.SerializeToString(postData);
        localVersion.Format(VTEXT("%d"), m_nLocalVersion);
        type = m_type;
        token = m_token;
        // The counter becomes the request's user data, and the buffer is emptied for its answer
        // before it is sent.
        counter = ++m_nCounter;
        m_buffer.Free();
    }
    // The post parameters are set after the mutex is released, as in CancelSyncData.
    client->ClearPostParam();
    CVString name("kquss");
    client->AddPostParam(name, token);
    name = CVString("post_data");
    client->AddPostParam(name, postData);
    name = CVString("local_data_version");
    client->AddPostParam(name, localVersion);
    name = CVString("type");
    client->AddPostParam(name, type);
    return client->RequestPost(url, counter);
}

int CSyncCloudDataHttp::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                               _tamsu_vi::tag_MessageExtParam const& ext) {
    // Only events from this object's client, for its request type, are handled.
    if (sender == nullptr || sender != m_client.Client() || ext.nRequestType != static_cast<uint32_t>(kRequestType))
        return 0;
    CVMutexLock lock(m_mutex);
    // An event for an older request or run is ignored.
    if (ext.nUserData != m_nCounter) return 0;
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            // A gzip answer comes whole, inflated, with 1003; a plain one in
            // the pieces of 1002.
            bool take = event == _tamsu_vi::HTTP_EVENT_COMPLETE || !m_client.Client()->IsHttpResponseUseGzip();
            if (take && !m_buffer.Append(reinterpret_cast<const void*>(wParam), static_cast<long>(lParam))) {
                // Raising the counter makes the rest of this answer and its completion fail the
                // check above.
                ++m_nCounter;  // the rest of this answer is of no use
                lock.Unlock();
                CVMsg::PostMessage(kMessage, 5, 0);
                return 1;
            }
            if (event == _tamsu_vi::HTTP_EVENT_DATA) return 1;
            // OnComplete takes the mutex again and rechecks the counter, since a cancel or new run
            // can come in between.
            lock.Unlock();
            OnComplete(ext.nUserData);
            return 1;
        }
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            // The counter is left as it is here.
            m_buffer.Free();
            lock.Unlock();
            CVMsg::PostMessage(kMessage, 5, 0);
            return 1;
        default:
            return 0;
    }
}

void CSyncCloudDataHttp::OnComplete(unsigned long counter) {
    CVMutexLock lock(m_mutex);
    if (counter != m_nCounter) return;
    // The text is taken from the buffer and freed below whatever the parse gives. With no text the
    // run ends with code 5.
    char* text = m_buffer.TakeText();
    tagCloudSyncRst batch;
    int status = text != nullptr ? ParseAnswer(text, batch) : -1;
    _tamsu_vi::VFreeCountedBlock(text);
    unsigned int code = 0;
    if (status == 7) {
        code = 3;
    } else if (status == 3) {
        code = 4;
    } else if (status != 0) {
        code = 5;
    } else {
        // The server's upload size for this batch is added to the run's total so far. With 20
        // records, answers of 8, 8 and 4 give 8, 16 and 20, the last ending with code 2.
        int32_t confirmed = m_result.upload.size + batch.upload.size;
        // Confirming more than was sent, or nothing new, cannot be right:
        // the next batch would read past the records or repeat for ever.
        if (confirmed > m_nTotal || (confirmed <= m_nConfirmed && confirmed < m_nTotal)) {
            code = 5;
        } else {
            // Download records are appended in answer order.
            for (int i = 0; i < batch.download.records.GetSize(); ++i) {
                m_result.download.records.Add(batch.download.records[i]);
            }
            // Inserting from last to first puts each batch's upload records at the front in their
            // own order, so later batches come first.
            for (int i = batch.upload.records.GetSize() - 1; i >= 0; --i) {
                m_result.upload.records.InsertAt(0, batch.upload.records[i]);
            }
            m_result.download.version = batch.download.version;
            m_result.download.size += batch.download.size;
            m_result.upload.version = batch.upload.version;
            m_result.upload.size = confirmed;
            // The larger version becomes local_data_version of the next batch.
            m_nLocalVersion =
                batch.upload.version > batch.download.version ? batch.upload.version : batch.download.version;
            m_nConfirmed = confirmed;
            code = confirmed == m_nTotal ? 2 : 0;
        }
    }
    // Unlocked before PostData, which locks again. A next batch that cannot be queued ends the run
    // with code 5.
    lock.Unlock();
    if (code == 0) {
        if (PostData(0) != 1) CVMsg::PostMessage(kMessage, 5, 0);
        return;
    }
    CVMsg::PostMessage(kMessage, code, 0);
}

int CSyncCloudDataHttp::GetResult(CVBundle& out) {
    CVMutexLock lock(m_mutex);
    m_result.GetBundle(out);
    // The sizes the answers reported, not the record counts, make up the sum.
    return m_result.upload.size + m_result.download.size;
}

namespace {

int NumberOf(cJSON* object, const char* name) {
    cJSON* item = _tamsu_vi::cJSON_GetObjectItem(object, name);
    // A missing or non-number field reads as 0.
    return item != nullptr && item->type == _tamsu_vi::cJSON_Number ? item->valueint : 0;
}

}  // namespace

int CSyncCloudDataHttp::ParseAnswer(const char* text, tagCloudSyncRst& result) {
    if (text == nullptr) return -1;
    cJSON* root = _tamsu_vi::cJSON_Parse(text);
    if (root == nullptr || root->type != _tamsu_vi::cJSON_Object) {
        _tamsu_vi::cJSON_Delete(root);
        return -1;
    }
    cJSON* status = _tamsu_vi::cJSON_GetObjectItem(root, "status");
    int outcome = -1;
    // Status 7 and 3 end the parse without reading the parts. A missing, non-number or other
    // status gives -1.
    if (status != nullptr && status->type == _tamsu_vi::cJSON_Number) {
        if (status->valueint == 7 || status->valueint == 3) {
            outcome = status->valueint;
        } else if (status->valueint == 0) {
            outcome = ParseSyncRst(root, result);
        }
    }
    // The tree is freed on every path after the status is read.
    _tamsu_vi::cJSON_Delete(root);
    return outcome;
}

int CSyncCloudDataHttp::ParseSyncRst(cJSON* root, tagCloudSyncRst& result) {
    cJSON* download = _tamsu_vi::cJSON_GetObjectItem(root, "download");
    cJSON* upload = _tamsu_vi::cJSON_GetObjectItem(root, "upload");
    // Both parts are needed. A bad upload part gives -1 even though download records are already
    // in result.
    if (ParsePart(download, result.download) != 0) return -1;
    if (ParsePart(upload, result.upload) != 0) return -1;
    return 0;
}

int CSyncCloudDataHttp::ParsePart(cJSON* part, tagSynDataContent& into) {
    if (part == nullptr || part->type != _tamsu_vi::cJSON_Object) return -1;
    cJSON* data = _tamsu_vi::cJSON_GetObjectItem(part, "data");
    // An empty "data" array is accepted.
    if (data == nullptr || data->type != _tamsu_vi::cJSON_Array) return -1;
    int n = _tamsu_vi::cJSON_GetArraySize(data);
    for (int i = 0; i < n; ++i) {
        cJSON* item = _tamsu_vi::cJSON_GetArrayItem(data, i);
        if (item == nullptr || item->type != _tamsu_vi::cJSON_Object) return -1;
        tagSyncData record;
        record.id = NumberOf(item, "id");
        record.action = NumberOf(item, "action");
        record.type = NumberOf(item, "type");
        cJSON* body = _tamsu_vi::cJSON_GetObjectItem(item, "data");
        // A record whose "data" is not an object keeps empty text.
        if (body != nullptr && body->type == _tamsu_vi::cJSON_Object) {
            char* printed = _tamsu_vi::cJSON_Print(body);
            if (printed == nullptr) return -1;
            record.data = CVString(printed);
            bool made = StringMade(record.data, printed);
            // The printed text is freed before the check, so it is freed on both paths.
            CVMem::Deallocate(printed);
            if (!made) return -1;
        }
        int before = into.records.GetSize();
        into.records.Add(record);
        // The copy of the text can fail apart from the array.
        if (into.records.GetSize() != before + 1 || into.records[before].data.GetLength() != record.data.GetLength()) {
            return -1;
        }
    }
    into.version = NumberOf(part, "data_version");
    // "size" counts only when the part has records: an upload with empty "data" and size 8 adds 0,
    // which OnComplete then treats as nothing new.
    if (n > 0) into.size += NumberOf(part, "size");
    return 0;
}

}  // namespace _tamsu_framework
