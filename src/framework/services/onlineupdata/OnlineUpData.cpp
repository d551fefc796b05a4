/*
 * Runs the two update jobs over one pooled HTTP client. onLineUpData records the job number and
 * passes the job to GetUpDataInfo, which posts a query built from the module versions, or to
 * DownLoadUpDataFile, which creates an empty temporary file and starts a GET. Both stamp the
 * request with a new counter, and Update drops events whose non-zero user data is below it. Update
 * gathers an information answer for ReadInfo, or appends download pieces to the temporary file and
 * renames it at completion. Each job ends in one message carrying its job number with 0 or 1004.
 */
#include "services/onlineupdata/OnlineUpData.h"

#include "vos/VFile.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

const char kOnlineUpDataClsid[] = "tamsu_map_onlineupdata_0";
const char kOnlineUpDataIid[] = "tamsu_map_onlienupdata_interface";
const char CVOnlineUpData::kInterfaceId[] = "tamsu_map_onlienupdata_interface";

VHRESULT IVOnlineUpDataFactory::CreateInstance(CVString const& iid, void** out) {
    return CVOnlineUpData::CreateInstance(iid, out);
}

namespace {

// A query value: a string as given, or a number in decimal; false when absent.
bool QueryValue(const CVBundle& job, const char* key, CVString& out) {
    // A string wins over a number. A number counts only when stored as a double and is written as
    // an integer (3.0 becomes "3"); any other type counts as absent.
    CVString name(key);
    CVString* text = job.GetString(name);
    if (text != nullptr) {
        out = *text;
        return true;
    }
    if (job.GetType(name) != _tamsu_vi::CVBundleValue::kDouble) return false;
    out.Format(VTEXT("%d"), job.GetInt(name));
    return true;
}

}  // namespace

CVOnlineUpData::CVOnlineUpData() : m_nCounter(0), m_nJob(0), m_bWriteFailed(0) { m_mutex.Create(); }

CVOnlineUpData::~CVOnlineUpData() = default;

void CVOnlineUpData::BeforeDestroy() { UnInit(); }

int CVOnlineUpData::Init() {
    // Request type 2012 is what Update checks to recognise this component's events.
    m_client.Open(this, kRequestType, 1);
    return 1;
}

int CVOnlineUpData::UnInit() {
    m_client.Close();
    return 1;
}

int CVOnlineUpData::Cancel() {
    // Only the client is told to cancel; m_nCounter stays as it is.
    if (m_client.Client() != nullptr) m_client.Client()->CancelRequest();
    return 1;
}

CVBundle* CVOnlineUpData::GetOnlineDataInfo() {
    CVMutexLock lock(m_mutex);
    // The member itself is handed out. It stays null until ReadInfo has stored an answer.
    return m_info.ContainsKey(CVString("updatainfo")) ? &m_info : nullptr;
}

int CVOnlineUpData::onLineUpData(CVBundle& job) {
    int status = job.GetInt(CVString("status"));
    {
        CVMutexLock lock(m_mutex);
        // The job is stored even for an unknown status, which returns 0 below. Update treats any
        // job other than 2013 as 2012.
        m_nJob = status;
    }
    if (status == kJobInfo) return GetUpDataInfo(job);
    if (status == kJobDownload) return DownLoadUpDataFile(job);
    return 0;
}

int CVOnlineUpData::GetUpDataInfo(CVBundle& job) {
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    if (client == nullptr) return 0;
    _tamsu_vi::CVArray<CVString>* versions = job.GetStringArray(CVString("module_ver"));
    CVString net, os, sv;
    // All four keys are needed. A missing one returns 0 before the counter or buffer is touched.
    if (versions == nullptr || !QueryValue(job, "net", net) || !QueryValue(job, "os", os) ||
        !QueryValue(job, "sv", sv)) {
        return 0;
    }
    CVString url = m_client.Url("mdup", "/mdup/getUpgradeInfo?module_ver=", false);
    if (url.IsEmpty()) return 0;
    // Versions are joined with "|", so ["a1","b2"] gives module_ver=a1|b2. An empty array leaves
    // module_ver empty.
    for (int i = 0; i < versions->GetSize(); ++i) {
        if (i > 0) url += "|";
        url += (*versions)[i];
    }
    url += "&net=";
    url += net;
    url += "&os=";
    url += os;
    url += "&sv=";
    url += sv;
    // Headers, fields and body left by an earlier request are cleared, so only the URL's query is
    // sent.
    client->ClearRequestHeader();
    client->ClearPostParam();
    client->ClearPostData();
    int32_t counter;
    {
        // Pieces of an earlier answer must not lead this one.
        CVMutexLock lock(m_mutex);
        counter = ++m_nCounter;
        m_buffer.Free();
    }
    return client->RequestPost(url, static_cast<unsigned long>(counter));
}

CVString CVOnlineUpData::TempPath() const {
    // No separator is added, so "filepath" must end with one: "/d/" and "place" give
    // "/d/place.tmp".
    CVString path = m_filePath;
    path += m_moduleName;
    path += ".tmp";
    return path;
}

CVString CVOnlineUpData::PackagePath() const {
    CVString path = m_filePath;
    path += m_moduleName;
    path += ".zip";
    return path;
}

int CVOnlineUpData::DownLoadUpDataFile(CVBundle& job) {
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    if (client == nullptr) return 0;
    CVString* url = job.GetString(CVString("fileurl"));
    CVString* path = job.GetString(CVString("filepath"));
    CVString* module = job.GetString(CVString("modulename"));
    // Without a path or a name the package has nowhere to go.
    if (url == nullptr || url->IsEmpty() || path == nullptr || module == nullptr) return 0;
    CVString target = *url;
    client->ClearRequestHeader();
    int32_t counter;
    {
        CVMutexLock lock(m_mutex);
        // Path and name are set under the mutex because Update builds the file names from them on
        // the socket thread.
        m_filePath = *path;
        m_moduleName = *module;
        counter = ++m_nCounter;
        m_bWriteFailed = 0;
        m_buffer.Free();
        CVString temp = TempPath();
        CVString package = PackagePath();
        // Old files are removed first, so a failed download leaves no earlier .zip and pieces
        // never follow stale bytes.
        if (CVFile::IsFileExist(package)) CVFile::Remove(package);
        if (CVFile::IsFileExist(temp)) CVFile::Remove(temp);
        CVFile file;
        // The empty temporary file is made now because WritePiece only opens an existing one. If
        // it cannot be made, 0 is returned with the counter already raised.
        if (!file.Open(temp, 0x1000 | 2)) return 0;
        file.Close();
    }
    return client->RequestGet(target, static_cast<unsigned long>(counter), 1);
}

bool CVOnlineUpData::WritePiece(const void* data, long len) {
    // A null or empty piece counts as written.
    if (data == nullptr || len <= 0) return true;
    CVFile file;
    // The ".tmp" must still be there: a piece never recreates it.
    if (!file.Open(TempPath(), 2)) return false;
    // Flush and Close run even after a failed seek or write; any failing step makes the result
    // false.
    bool ok =
        file.SeekToEnd() >= 0 && file.Write(data, static_cast<unsigned long>(len)) == static_cast<unsigned long>(len);
    ok = file.Flush() == 0 && ok;
    ok = file.Close() == 0 && ok;
    return ok;
}

int CVOnlineUpData::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                           _tamsu_vi::tag_MessageExtParam const& ext) {
    _tamsu_vi::CVHttpClient* client = m_client.Client();
    if (sender == nullptr || sender != client || ext.nRequestType != static_cast<uint32_t>(kRequestType)) return 0;
    CVMutexLock lock(m_mutex);
    // Events of older requests are dropped. With the counter at 5, user data 4 is ignored while 5
    // passes, and user data 0 always passes.
    if (ext.nUserData != 0 && ext.nUserData < static_cast<uint32_t>(m_nCounter)) return 0;
    const int job = m_nJob == kJobDownload ? kJobDownload : kJobInfo;
    const void* data = reinterpret_cast<const void*>(wParam);
    const long len = static_cast<long>(lParam);
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_CONNECTED:
        case _tamsu_vi::HTTP_EVENT_HEADER_RECEIVED:
        case _tamsu_vi::HTTP_EVENT_REDIRECT:
            return 1;
        case _tamsu_vi::HTTP_EVENT_NETWORK_CONNECTED:
            // The network came up: news for every observer, not an outcome.
            return 0;
        case _tamsu_vi::HTTP_EVENT_DATA:
            // A gzip answer's pieces are compressed; it comes whole with 1003.
            if (len <= 0 || client->IsHttpResponseUseGzip()) return 1;
            // An information piece that cannot be appended returns 0 and posts nothing. A lost
            // download piece sets m_bWriteFailed, so the completion reports 1004.
            if (job == kJobInfo) return m_buffer.Append(data, len) ? 1 : 0;
            if (!WritePiece(data, len)) {
                m_bWriteFailed = 1;
                return 0;
            }
            return 1;
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            if (job == kJobInfo) {
                // Message 2012 carries 0 when ReadInfo stored the whole text, else 1004.
                m_buffer.Append(data, len);
                char* text = m_buffer.TakeText();
                int read = ReadInfo(text, m_info);
                _tamsu_vi::VFreeCountedBlock(text);
                lock.Unlock();
                CVMsg::PostMessage(kJobInfo, read ? 0 : 1004, 0);
                return 1;
            }
            // A gzip download is written here in one go from the completion's data.
            if (client->IsHttpResponseUseGzip() && !WritePiece(data, len)) m_bWriteFailed = 1;
            CVString temp = TempPath();
            // The package gets its name only for status 200, no lost piece, an existing .tmp and a
            // successful rename.
            bool ok = client->GetResStatus() == 200 && m_bWriteFailed == 0 && CVFile::IsFileExist(temp) &&
                      CVFile::Rename(temp, PackagePath()) != 0;
            if (!ok && CVFile::IsFileExist(temp)) CVFile::Remove(temp);
            // The module's code is read while the mutex still guards the name.
            int code = ModuleCode(m_moduleName);
            lock.Unlock();
            if (ok) {
                CVMsg::PostMessage(kJobDownload, 0, code);
            } else {
                CVMsg::PostMessage(kJobDownload, 1004, 0);
            }
            return 1;
        }
        default:
            // Any other event ends the current job: the buffer is freed, a download's .tmp is
            // removed and 1004 is posted under the job's number.
            m_buffer.Free();
            if (job == kJobDownload) {
                CVString temp = TempPath();
                if (CVFile::IsFileExist(temp)) CVFile::Remove(temp);
            }
            lock.Unlock();
            CVMsg::PostMessage(static_cast<unsigned int>(job), 1004, 0);
            return 1;
    }
}

int CVOnlineUpData::ModuleCode(const CVString& name) {
    if (name.Compare("place") == 0) return 1983;
    if (name.Compare("subway") == 0) return 1984;
    return 1985;
}

int CVOnlineUpData::GetJsonItem(cJSON* json, const char* name, int& out) { return GetJsonNumber(json, name, out); }

int CVOnlineUpData::ReadInfo(const char* text, CVBundle& info) {
    if (text == nullptr) return 0;
    cJSON* root = _tamsu_vi::cJSON_Parse(text);
    // The parse only proves the text is JSON. The tree is freed at once, and the raw text is what
    // gets stored.
    if (root == nullptr) return 0;
    _tamsu_vi::cJSON_Delete(root);
    CVString whole(text);
    if (!StringMade(whole, text)) return 0;
    // The text is stored in a fresh bundle and its length checked before assignment, so an earlier
    // failure leaves info as it was.
    CVBundle fresh;
    fresh.SetString(CVString("updatainfo"), whole);
    CVString* kept = fresh.GetString(CVString("updatainfo"));
    if (kept == nullptr || kept->GetLength() != whole.GetLength()) return 0;
    info = fresh;
    // The length is checked again on the copy that info now holds.
    kept = info.GetString(CVString("updatainfo"));
    return kept != nullptr && kept->GetLength() == whole.GetLength() ? 1 : 0;
}

}  // namespace _tamsu_framework
