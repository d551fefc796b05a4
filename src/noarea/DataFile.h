// Access to the data file PhoneNo.dat of libnoarea: it ships as an asset of
// the application and may be replaced by a newer copy on external storage.
// Every lookup opens the file, reads the header with the index and then one
// city's number tree at a time into the library's single buffer, and closes
// the file again.
#ifndef NOAREA_DATAFILE_H
#define NOAREA_DATAFILE_H

#include <android/asset_manager.h>

#include <cstdint>
#include <cstdio>

// Size of the library's one data buffer, and how much of the file's start
// (header and index) a load reads into it.
constexpr uint32_t kDataBufferSize = 11264;
constexpr uint32_t kHeadLoadSize = 5120;

// Where the open data file came from.
constexpr uint16_t kSourceExternal = 0;
constexpr uint16_t kSourceAsset = 1;

// The data file in use: one record per library, shared by every call.
struct FileInfo {
    union {
        FILE* file;     // source kSourceExternal
        AAsset* asset;  // source kSourceAsset
    } handle;
    uint16_t opened;      // 1 while handle is open
    uint16_t source;      // kSourceExternal or kSourceAsset
    uint8_t* buffer;      // the library's data buffer
    uint32_t bufferSize;  // its size in bytes
    int32_t loaded;       // bytes of the file's start held in buffer
};
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(FileInfo) == 20, "FileInfo keeps its 32-bit layout");
#endif

extern "C" {

// The asset manager of the current call; set by the natives for the call's
// duration. Null means no asset can be opened.
extern AAssetManager* gAssetManager;

// The shared record and buffer behind getFileVersion and getAreaByNum.
extern FileInfo gFileInfo;
extern uint8_t gDataBuffer[kDataBufferSize];

// Chooses and opens the data file: the copy on external storage when its
// version is higher than the asset's, else the asset. Answers 0 (none),
// 1 (asset) or 2 (external storage).
int openDataFile(FileInfo* info);

// Clears info, gives it buffer and size and opens the data file. Answers the
// code of openDataFile, or 0 for null arguments.
int initFileInfo(FileInfo* info, uint8_t* buffer, uint32_t size);

// Opens the data file into info with the library's buffer and reads the
// file's first kHeadLoadSize bytes. Answers the source code of openDataFile
// (1 or 2), or 0 when nothing opened or nothing was read. The file stays
// open for the caller to close with unLoadDataFile.
int loadDataFile(FileInfo* info);

// Reads length bytes at offset from the file's start into destination,
// which is zero-filled over length + 1 bytes first. Answers the number of
// bytes read, or -1 when the seek or the read fails, the file is not open, or
// destination lies in info's buffer and length + 1 bytes would not fit there.
int loadDataToBuffer(FileInfo* info, uint8_t* destination, uint32_t offset, uint32_t length);

// The version of the data file in use: (source code << 16) + data version,
// or 0 when no data file can be read. The file is closed again.
int getFileVersion();

// Close the data file of info and clear its handle. Answer the close result
// (0 when nothing was open).
int unOpenDataFile(FileInfo* info);
int unInitFileInfo(FileInfo* info);
int unLoadDataFile(FileInfo* info);

}  // extern "C"

#endif
