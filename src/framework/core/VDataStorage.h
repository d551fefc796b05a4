// The engine's general key/value store, a component made by
// IVDataStorageFactory under the class ids "tamsu_base_datastorage_sqlite_0"
// and "tamsu_base_datastorage_file_0". The interface id picks the engine for
// the object's life:
// - "file": a memory cache in front of a block file cache (path + name +
//   ".idx" / ".dat"), or memory only without a path;
// - "sqlite": a database path + name + ".sdb" with one table named after the
//   store, optionally fronted by a memory-only cache.
//
// The store has no lock of its own: the caches lock themselves, and a sqlite
// store is used by one thread at a time. Database writes are grouped in one
// transaction from Open (or Clear) until the first commit.
#ifndef FRAMEWORK_CORE_VDATASTORAGE_H
#define FRAMEWORK_CORE_VDATASTORAGE_H

#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/GridDataCache.h"
#include "core/VDataStorageInterface.h"

namespace _tamsu_vi {
class CVDatabase;
}

namespace _tamsu_framework {

class IVDataStorageFactory {
public:
    // Makes a store whose engine the interface id names; V_E_NOTIMPL for
    // another id, a null out or a failed allocation.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

class CVDataStorage : public IVDataStorageInterface {
public:
    CVDataStorage();
    ~CVDataStorage() override;
    CVDataStorage(const CVDataStorage&) = delete;
    CVDataStorage& operator=(const CVDataStorage&) = delete;

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    int Open(CVString const& path, CVString const& name, CVString const& policy, int memCount, int fileCount,
             int fileBytes) override;
    int Close() override;
    int Open() override;

    int SetKey(CVString& key, int value) override;
    int SetKey(CVString& key, unsigned long value) override;
    int SetKey(CVString& key, CVString& value) override;
    int SetKey(CVString& key, unsigned short value) override;
    int SetKey(CVString& key, float value) override;
    int SetKey(CVString& key, double value) override;
    int SetKey(CVString& key, char* data, int length) override;

    int GetKey(CVString& key, int& value) override;
    int GetKey(CVString& key, unsigned long& value) override;
    int GetKey(CVString& key, CVString& value) override;
    int GetKey(CVString& key, unsigned short& value) override;
    int GetKey(CVString& key, float& value) override;
    int GetKey(CVString& key, double& value) override;
    int GetKey(CVString& key, char*& data, int& length) override;

    int GetAll(CVArray<CVString>& keys) override;
    int IsExist(CVString& key) override;
    int Remove(CVString& key) override;
    int Clear() override;
    int Delete() override;
    int GetLength() override;
    int Flush() override;

    // Set once by the factory: "file" or "sqlite".
    // Kept as a kind, not as text, so that no call has to allocate (and may
    // fail) to learn which engine it serves.
    void SetEngine(const char* engine) {
        m_nEngine = engine == nullptr                    ? kNoEngine
                    : std::strcmp(engine, "file") == 0   ? kFileEngine
                    : std::strcmp(engine, "sqlite") == 0 ? kSqliteEngine
                                                         : kNoEngine;
    }

    // The key under which key is stored: itself for 1 to 31 units, else the
    // 16-unit form of its MD5. False for an empty key.
    [[nodiscard]] static bool MakeUid(const CVString& key, CVString& uid);

    // Store limits.
    static const int kMaxCount = 20480;
    static const int kCommitAfter = 40;  // pending writes a read commits beyond

private:
    enum EngineKind : int32_t { kNoEngine, kFileEngine, kSqliteEngine };
    bool IsFileEngine() const { return m_nEngine == kFileEngine; }
    bool IsSqliteEngine() const { return m_nEngine == kSqliteEngine; }
    // Reads a typed value of width bytes; 0 when the value is shorter.
    int GetFixed(CVString& key, void* out, int width);
    int SetFixed(CVString& key, const void* bytes, int width);
    // Runs one statement; true when it completed.
    [[nodiscard]] bool Exec(const CVString& sql);
    [[nodiscard]] bool CreateTable();
    void Commit();
    // Looks uid up in the table; with data, hands out a copy of the value.
    int SelectValue(const CVString& uid, char** data, int* length);

    std::atomic<int32_t> m_nRef;
    CVString m_strFilePath;              // path + name (file), path + name + ".sdb" (sqlite)
    CGridDataCache* m_pGridCache;        // the file engine's cache, owned
    CVString m_strTable;                 // the sqlite engine's table
    _tamsu_vi::CVDatabase* m_pDatabase;  // owned, may be null
    CGridDataCache* m_pMemCache;         // the sqlite engine's memory front, owned
    int32_t m_nPending;                  // database writes since the last commit
    EngineKind m_nEngine = kNoEngine;

    // The last Open's arguments, for the reopen.
    CVString m_strPath;
    CVString m_strName;
    CVString m_strPolicy;
    int32_t m_nMemCount;
    int32_t m_nFileCount;
    int32_t m_nFileBytes;
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VDATASTORAGE_H
