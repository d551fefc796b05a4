// The settings component behind IVSysConfigInterface, and the migration of
// older settings files into it.
//
// No lock of its own: the store's caches lock themselves, and Java threads
// read and write settings through it.
#ifndef FRAMEWORK_CORE_VSYSCONFIG_H
#define FRAMEWORK_CORE_VSYSCONFIG_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/VDataStorageInterface.h"
#include "core/VSysConfigInterface.h"

namespace _tamsu_framework {

class CVSysConfig final : public IVSysConfigInterface {
public:
    // Makes the store (file engine) through the registry; without it every
    // operation answers 0.
    CVSysConfig();
    ~CVSysConfig();
    CVSysConfig(const CVSysConfig&) = delete;
    CVSysConfig& operator=(const CVSysConfig&) = delete;

    // Hands out this instance for VI_SYSCONFIG_IID and makes it current.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    // The last Release destroys the component and its store.
    int Release() override;
    int AddRef() override;

    int Load(CVString const& path, CVString const& name, CVString const& policy, int memCount, int fileCount,
             int fileBytes, CVString const& oldFile) override;

    int SetKey(CVString& key, int value) override;
    int SetKey(CVString& key, unsigned long value) override;
    int SetKey(CVString& key, CVString const& value) override;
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

    // Writes every default key; 0 without a store or when a write failed.
    int Reset() override;

private:
    // Removes key when present, then stores through store(key); 0 when
    // either fails.
    template <typename Store>
    int Replace(CVString& key, Store store);

    std::atomic<int> m_nRef;           // references handed out
    IVDataStorageInterface* m_pStore;  // the settings, null when it could not be made
};

// Moves an older settings file into a settings component: the binary record
// of the older version (316 bytes, mark 1010 at offset 8) or the older JSON
// file. Used only by CVSysConfig::Load.
class CSysConfigMan {
public:
    // Size of the older binary record and its format mark.
    static const size_t kRecordSize = 316;
    static const int32_t kRecordMark = 1010;

    // Migrates oldFile into target and deletes it. 1 when a migration
    // happened. A file that is neither record nor JSON is deleted and
    // answers 0; when a write to target fails, or memory runs out while the
    // file is read or parsed, the file is kept (so nothing is lost) and the
    // answer is 0.
    static int LoadSysConfigMan(CVString const& oldFile, IVSysConfigInterface* target);

    // The record's fields written to target; bytes must hold kRecordSize
    // bytes. 1 when every write succeeded.
    [[nodiscard]] static int MigrateRecord(const uint8_t* bytes, IVSysConfigInterface* target);
    // The JSON text (length bytes, no terminator needed) parsed and copied
    // to target. -1 when it is not JSON; 1 when every write succeeded, else 0
    // (a parse that ran out of memory included).
    [[nodiscard]] static int MigrateJson(const char* text, size_t length, IVSysConfigInterface* target);
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VSYSCONFIG_H
