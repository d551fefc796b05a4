// The key/value store component's interface: string keys, byte values, with
// typed forms for the common value types. Keys of 1 to 31 UTF-16 units are
// stored as they are; longer keys under a 16-unit form of their MD5. SetKey
// never overwrites: a caller replacing a value removes the old one first.
// Every operation answers 1 for success and 0 for failure unless it says
// otherwise; the interface base answers 0 (QueryInterface V_E_NOINTERFACE)
// for everything.
#ifndef FRAMEWORK_CORE_VDATASTORAGEINTERFACE_H
#define FRAMEWORK_CORE_VDATASTORAGEINTERFACE_H

#include "core/VInterface.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;

// Class ids under which the store's factory is registered, and the interface
// ids that choose its engine.
#define VI_DATASTORAGE_SQLITE_CLSID "tamsu_base_datastorage_sqlite_0"
#define VI_DATASTORAGE_FILE_CLSID "tamsu_base_datastorage_file_0"
#define VI_DATASTORAGE_SQLITE_IID "tamsu_base_datastorage_sqlite_engine"
#define VI_DATASTORAGE_FILE_IID "tamsu_base_datastorage_file_engine"

class IVDataStorageInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOINTERFACE; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }

    // Opens the store name under folder path with the "fifo" policy, room for
    // memCount entries in memory and, for the file engine, fileCount entries
    // in at most fileBytes bytes of files (negative counts: 20480, negative
    // bytes: no limit; counts above 20480 fail). Without a path or name the
    // store lives in memory only.
    virtual int Open(CVString const& /*path*/, CVString const& /*name*/, CVString const& /*policy*/, int /*memCount*/,
                     int /*fileCount*/, int /*fileBytes*/) {
        return 0;
    }
    // Writes back and closes; always 1.
    virtual int Close() { return 0; }
    // Opens again with the arguments of the last Open.
    virtual int Open() { return 0; }

    // Stores value under key unless key is present.
    virtual int SetKey(CVString& /*key*/, int /*value*/) { return 0; }
    virtual int SetKey(CVString& /*key*/, unsigned long /*value*/) { return 0; }
    // The string's units; an empty string cannot be stored.
    virtual int SetKey(CVString& /*key*/, CVString& /*value*/) { return 0; }
    virtual int SetKey(CVString& /*key*/, unsigned short /*value*/) { return 0; }
    virtual int SetKey(CVString& /*key*/, float /*value*/) { return 0; }
    virtual int SetKey(CVString& /*key*/, double /*value*/) { return 0; }
    // length bytes of data; length must be at least 1.
    virtual int SetKey(CVString& /*key*/, char* /*data*/, int /*length*/) { return 0; }

    // Reads the value of key; 0 when it is absent or shorter than the type.
    virtual int GetKey(CVString& /*key*/, int& /*value*/) { return 0; }
    virtual int GetKey(CVString& /*key*/, unsigned long& /*value*/) { return 0; }
    virtual int GetKey(CVString& /*key*/, CVString& /*value*/) { return 0; }
    virtual int GetKey(CVString& /*key*/, unsigned short& /*value*/) { return 0; }
    virtual int GetKey(CVString& /*key*/, float& /*value*/) { return 0; }
    virtual int GetKey(CVString& /*key*/, double& /*value*/) { return 0; }
    // A copy of the bytes, allocated with CVMem (the caller frees it), and
    // their count; null and 0 on a miss.
    virtual int GetKey(CVString& /*key*/, char*& /*data*/, int& /*length*/) { return 0; }

    // Appends the stored keys to an empty array; 1 when any was listed.
    virtual int GetAll(CVArray<CVString>& /*keys*/) { return 0; }
    virtual int IsExist(CVString& /*key*/) { return 0; }
    virtual int Remove(CVString& /*key*/) { return 0; }
    // Empties the store and keeps it open.
    virtual int Clear() { return 0; }
    // Removes the store's files (file engine) or table (sqlite engine).
    virtual int Delete() { return 0; }
    // Bytes the store takes on disk.
    virtual int GetLength() { return 0; }
    // Commits pending database writes.
    virtual int Flush() { return 0; }

    virtual ~IVDataStorageInterface() {}
};

}  // namespace _tamsu_framework

#endif  // FRAMEWORK_CORE_VDATASTORAGEINTERFACE_H
