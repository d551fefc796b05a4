// Choosing, opening and reading PhoneNo.dat. Nothing persists between calls
// but the record, the buffer and the asset manager of the running call.
#include "DataFile.h"

#include <cstdlib>
#include <cstring>

#include "NoAreaLog.h"

extern "C" {
AAssetManager* gAssetManager = nullptr;
FileInfo gFileInfo;
uint8_t gDataBuffer[kDataBufferSize];
}

namespace {

const char kDataFileName[] = "PhoneNo.dat";

// Reads up to length bytes from an asset, across short reads. Answers the
// count, or -1 on a read error.
int readAsset(AAsset* asset, uint8_t* destination, uint32_t length) {
    uint32_t total = 0;
    while (total < length) {
        int n = AAsset_read(asset, destination + total, length - total);
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
    }
    return static_cast<int>(total);
}

// The version is bytes 2 and 3 read big-endian: head[2] = 0x01 and head[3] = 0x2C give 0x012C;
// bytes 0 and 1 are not looked at.
uint16_t headerVersion(const uint8_t* head) { return static_cast<uint16_t>((head[2] << 8) | head[3]); }

}  // namespace

extern "C" int openDataFile(FileInfo* info) {
    if (!info) return 0;
    const char* dir = std::getenv("EXTERNAL_STORAGE");
    if (!dir) dir = std::getenv("EXTERNAL_STORAGE_2");
    // With neither variable set the path becomes "/PhoneNo.dat" at the root.
    if (!dir) dir = "";
    char path[64];
    int pathLength = std::snprintf(path, sizeof path, "%s/%s", dir, kDataFileName);
    NOAREA_LOGD(" %s", path);

    // A path cut short by the 63-character limit names another file: treat
    // it as no external copy.
    FILE* sd = (pathLength > 0 && pathLength < static_cast<int>(sizeof path)) ? std::fopen(path, "r") : nullptr;
    if (!sd) {
        NOAREA_LOGD("SdCardfile==NULL");
        // Without an external copy the asset is used without reading its header.
        AAsset* asset = AAssetManager_open(gAssetManager, kDataFileName, AASSET_MODE_UNKNOWN);
        if (!asset) {
            NOAREA_LOGE("asset==NULL");
            return 0;
        }
        info->handle.asset = asset;
        info->source = kSourceAsset;
        info->opened = 1;
        return 1;
    }

    uint8_t sdHead[4];
    size_t sdRead = std::fread(sdHead, 1, sizeof sdHead, sd);
    NOAREA_LOGD("select read sd head = %d", static_cast<int>(sdRead));
    // An external file shorter than four bytes makes the call answer 0; the asset is not tried
    // then.
    if (sdRead < sizeof sdHead) {
        std::fclose(sd);
        return 0;
    }

    AAsset* asset = AAssetManager_open(gAssetManager, kDataFileName, AASSET_MODE_UNKNOWN);
    if (!asset) {
        NOAREA_LOGE("select readRom failed.");
        std::fclose(sd);
        return 0;
    }
    uint8_t romHead[4];
    // This read moves the asset's position, which does not matter because loadDataToBuffer seeks
    // before every read.
    int romRead = readAsset(asset, romHead, sizeof romHead);
    NOAREA_LOGD("select read rom head = %d", romRead);
    if (romRead < static_cast<int>(sizeof romHead)) {
        AAsset_close(asset);
        std::fclose(sd);
        return 0;
    }

    uint16_t sdVer = headerVersion(sdHead);
    uint16_t romVer = headerVersion(romHead);
    NOAREA_LOGD("romVer = %#x, sdVer = %#x", romVer, sdVer);
    // Only a strictly higher external version wins: asset 0x0102 and external 0x0103 give 2, while
    // equal versions keep the asset and close the external file.
    if (romVer < sdVer) {
        AAsset_close(asset);
        info->handle.file = sd;
        info->source = kSourceExternal;
        info->opened = 1;
        return 2;
    }
    std::fclose(sd);
    info->handle.asset = asset;
    info->source = kSourceAsset;
    info->opened = 1;
    return 1;
}

extern "C" int initFileInfo(FileInfo* info, uint8_t* buffer, uint32_t size) {
    if (!info || !buffer) return 0;
    // Clearing opened makes the record look closed; a handle left open by an earlier use is
    // dropped here without being closed.
    std::memset(info, 0, sizeof *info);
    info->buffer = buffer;
    info->bufferSize = size;
    return openDataFile(info);
}

extern "C" int loadDataFile(FileInfo* info) {
    int code = initFileInfo(info, gDataBuffer, kDataBufferSize);
    if (code == 0) return 0;
    // The header and index go to the buffer's start; the rest of the buffer is left for one city's
    // tree at a time.
    int n = loadDataToBuffer(info, info->buffer, 0, kHeadLoadSize);
    info->loaded = n > 0 ? n : 0;
    // When the open succeeds but nothing is read, the answer is 0 yet the file stays open, so
    // callers must still call unLoadDataFile.
    return n > 0 ? code : 0;
}

extern "C" int loadDataToBuffer(FileInfo* info, uint8_t* destination, uint32_t offset, uint32_t length) {
    if (!info || !destination || !info->opened) return -1;
    // Offsets beyond a 32-bit signed file position do not exist on the phone.
    if (offset > 0x7FFFFFFFu || length > 0x7FFFFFFEu) return -1;
    // The bound is checked only for destinations inside info's buffer, with one extra byte for the
    // terminating zero: with bufferSize 11264 and destination at buffer + 5120, room is 6144 and
    // length may be at most 6143.
    if (info->buffer && destination >= info->buffer && destination < info->buffer + info->bufferSize) {
        uint64_t room = info->bufferSize - static_cast<uint32_t>(destination - info->buffer);
        if (static_cast<uint64_t>(length) + 1 > room) return -1;
    }

    if (info->source == kSourceAsset) {
        // AAsset_seek answers the new position, so anything other than offset is a failed seek.
        if (AAsset_seek(info->handle.asset, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
            return -1;
        }
    } else if (std::fseek(info->handle.file, static_cast<long>(offset), SEEK_SET) != 0) {
        return -1;
    }

    // Zero-filling first means a short read leaves the rest zero and the data always ends in a
    // NUL.
    std::memset(destination, 0, static_cast<size_t>(length) + 1);
    if (info->source == kSourceAsset) return readAsset(info->handle.asset, destination, length);
    size_t n = std::fread(destination, 1, length, info->handle.file);
    // A short read without a stream error is the file's end and answers the shorter count.
    if (n < length && std::ferror(info->handle.file)) return -1;
    return static_cast<int>(n);
}

extern "C" int getFileVersion() {
    int code = loadDataFile(&gFileInfo);
    int result = 0;
    // Without a readable file the buffer holds an earlier call's header, so
    // only a file read now has a version to report.
    if (code != 0) {
        // An external file (code 2) with version 0x0105 gives 0x20105, and the asset with the same
        // version gives 0x10105.
        result = ((code & 3) << 16) + headerVersion(gFileInfo.buffer);
    }
    NOAREA_LOGD("read where&version %#x", result);
    // This runs even when loadDataFile answered 0, closing a file that opened but could not be
    // read.
    unLoadDataFile(&gFileInfo);
    return result;
}

extern "C" int unOpenDataFile(FileInfo* info) {
    if (!info || !info->opened) return 0;
    int result = 0;
    if (info->source == kSourceAsset) {
        AAsset_close(info->handle.asset);
        info->handle.asset = nullptr;
    } else {
        result = std::fclose(info->handle.file);
        info->handle.file = nullptr;
    }
    // Clearing opened makes a second close answer 0 without touching the handle.
    info->opened = 0;
    return result;
}

// Both wrappers only close the file; the buffer and the rest of the record stay as they are.
extern "C" int unInitFileInfo(FileInfo* info) { return unOpenDataFile(info); }

extern "C" int unLoadDataFile(FileInfo* info) { return unInitFileInfo(info); }
