// The usage log's record store: keeps the user's records on the device until
// the uploader has delivered them.
//
// The current batch (a head describing the device and a list of records)
// lives in memory and in the working file "crashlog", so that it survives a
// restart. A full batch is closed into a compressed batch file whose name is a
// keyed signature of its bytes; records that failed to be sent, or that
// overflowed the upload queue, wait in store files. Every file lives in one
// directory:
//
//   "crashlog"      32 hex characters of the MD5 of the zlib bytes, uint32
//                   length of the text, zlib of the batch's JSON as UTF-16LE;
//                   an empty file is an empty batch
//   "udclog"        the batch's JSON as UTF-16LE, uncompressed (written by
//                   earlier versions; only converted)
//   <45 chars>.dat  zlib of the batch's JSON in code page 0
//   <name>.tmp      entries {uint32 n, n bytes of one upload text in code
//                   page 0}
//
// Numbers are little-endian. Files that are rewritten (the working file,
// batch files) are written under a temporary name and renamed into place, so
// a crash never leaves a half-written batch behind.
//
// Threads: the Java thread appends and saves; the uploader's callbacks (HTTP
// socket thread, long-link thread) use the store files. The record mutex
// guards the "log" array, the file mutex the working file and batch writes
// (taken after the record mutex), the timely mutex the timely bundle and the
// store mutex the store files.
#ifndef APP_BASE_USERDATACOLLECT_UDCDATAMANAGER_H
#define APP_BASE_USERDATACOLLECT_UDCDATAMANAGER_H

#include <cstdint>

#include "com/util/VBundle.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_app {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

class CUDCDataManager {
public:
    // The signature alphabet of batch file names.
    static const char kAlphabet[];  // 66 characters
    static const char kPassword[];  // "PqRnWbTsLkMvGh"

    CUDCDataManager();
    // Saves the working file.
    ~CUDCDataManager();
    CUDCDataManager(const CUDCDataManager&) = delete;
    CUDCDataManager& operator=(const CUDCDataManager&) = delete;

    // Opens the batch in the working file path (its directory ends at the
    // last separator) for head. A stored batch of the same "sv" keeps its
    // records under the new head; one of another "sv" is first closed into a
    // batch file. 0 for an empty path, an invalid head, a file that cannot be
    // opened or a damaged one (left as it was).
    int Create(const CVString& path, CVBundle& head);
    // Adds a record (details plus "act", "tm", "lt"); nothing before Create
    // or for an empty act.
    void AppendRecord(const CVString& act, const CVBundle* details);
    // Makes the record the one "log" of the timely bundle.
    void AppendTimelyRecord(const CVString& act, const CVBundle* details);
    // The timely bundle's text, taking its record out; 0 without one.
    int GetFormatRecord(CVString& out);
    // Closes the batch into a batch file; path becomes its full path. 1 also
    // without records (path unchanged); 0 when it could not be written (the
    // batch stays).
    int WriteRecordToFile(CVString& path);
    // Rewrites the working file (empty without records).
    void Save();
    // Converts the old single-file log oldPath into a batch file.
    int ConvertOldFiles(const CVString& oldPath);
    // Full paths of the directory's batch files; answers their count.
    int GetExistFiles(CVArray<CVString>& paths);
    // Appends the texts to the store file name + ".tmp" (a new tick-named one
    // for an empty name).
    void PutRecordsToStore(CVArray<CVString>& records, CVString name);
    // Reads one store file's texts into records and deletes it.
    void GetRecordsFromStore(CVArray<CVString>& records);
    // Deletes the delivered file path when uploaded is non-zero.
    void AfterUploadRecord(int uploaded, CVString& path);
    int GetDataSize() const { return m_nDataSize; }
    // Length of the bundle's JSON text in UTF-16 units; 0 for null.
    static int GetBundleSize(const CVBundle* bundle);

    // The batch file signature of len bytes: 44 characters of the alphabet
    // and alphabet[tick % 66]. out is left as it was when a digest fails.
    static void EncryptCode(const char* data, int len, CVString& out);
    static void EncryptCode(const char* data, int len, CVString& out, unsigned int tick);
    // Checks the head's keys and renames "channel" to "ch"; false when one
    // is missing or the channel is empty.
    static bool IsHeadInfoValid(CVBundle& head);

    // Test hook: the tick that names store files and signs batch files
    // (0: the clock).
    void SetTick(unsigned int tick) { m_nTestTick = tick; }
    const CVString& GetDirectory() const { return m_strDir; }

private:
    // Builds a record of act; false for an empty act.
    static bool MakeRecord(const CVString& act, const CVBundle* details, CVBundle& out);
    // Writes batch as a batch file and takes its records out; deletes the
    // working file afterwards when deleteWorking. Caller holds the record
    // and file mutexes.
    int WriteBundle(CVBundle& batch, CVString& path, bool deleteWorking);
    unsigned int Tick() const;
    CVString WorkingPath() const { return m_strDir + m_strFileName; }

    int32_t m_nDataSize;  // the batch's JSON length in UTF-16 units
    CVBundle m_batch;     // {"head": ..., "log": [...]}
    CVString m_strDir;
    CVString m_strFileName;
    _tamsu_vi::CVMutex m_fileMutex;
    _tamsu_vi::CVMutex m_recordMutex;
    CVBundle m_timely;
    _tamsu_vi::CVMutex m_timelyMutex;
    _tamsu_vi::CVMutex m_storeMutex;
    unsigned int m_nTestTick;
};

}  // namespace _tamsu_app

#endif  // APP_BASE_USERDATACOLLECT_UDCDATAMANAGER_H
