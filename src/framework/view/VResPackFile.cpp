/*
 * Reads and writes an archive made of a 46-byte binary header, a JSON head that lists named
 * entries, and the entry bytes that follow the head. LoadResPackFile checks the header, parses the
 * head and fills a name → (position, length) table, which backs m_mapFiles with pairs stored in
 * one m_pPairs block. GetFileLength and ReadFileContent use that table, and each read opens its
 * own handle on the stored path. Merger2RsFiles loads the update pack and the current pack into
 * two instances, appends the current pack's missing entries to the update's head, and streams both
 * data regions into a new file. AddMd5ToDestFile later stamps the checksum into header bytes 14 to
 * 45.
 */
#include "view/VResPackFile.h"

#include <cstring>

#include "data/BVDCFileText.h"
#include "com/util/json/cJSON.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;

namespace {

// Compared against only the first two header bytes, with no terminator, so it is a two-byte array
// rather than a string.
const char kMagic[2] = {'R', 'S'};

// Assembles the value least-significant byte first, so the bytes 01 00 00 00 give 1 and FF FF FF
// FF give -1 after the signed cast.
int32_t ReadInt32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The exact inverse of ReadInt32: byte i holds bits 8i to 8i+7 of the unsigned value, so -1 is
// written as FF FF FF FF.
void WriteInt32(unsigned char* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// A JSON number that is a whole value in 0 .. INT32_MAX.
bool WholeNumber(const cJSON* item, int32_t& value) {
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Number) return false;
    const double v = item->valuedouble;
    // NaN fails the first comparison. A fraction such as 3.5 fails the round trip through int32_t,
    // because 3.0 != 3.5. Only values that convert without loss get through.
    if (!(v >= 0.0 && v <= 2147483647.0) || v != static_cast<double>(static_cast<int32_t>(v))) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// An item of "files" with its three keys of the right types.
bool ReadItem(const cJSON* item, const char*& name, int32_t& position, int32_t& length) {
    if (item == nullptr || item->type != _tamsu_vi::cJSON_Object) return false;
    // The lookup takes a non-const item, so the const is cast away; only reads follow.
    cJSON* n = _tamsu_vi::cJSON_GetObjectItem(const_cast<cJSON*>(item), "n");
    if (n == nullptr || n->type != _tamsu_vi::cJSON_String || n->valuestring == nullptr) return false;
    name = n->valuestring;
    // A name is required before the numbers are checked, and a failed position or length leaves
    // name already set, so callers must use the outputs only on true.
    return WholeNumber(_tamsu_vi::cJSON_GetObjectItem(const_cast<cJSON*>(item), "p"), position) &&
           WholeNumber(_tamsu_vi::cJSON_GetObjectItem(const_cast<cJSON*>(item), "l"), length);
}

// Copies count bytes from one open file at offset to the end of another.
bool CopyRange(CVFile& from, long offset, long count, CVFile& to, unsigned char* buffer, long bufferSize) {
    // Seeks once and then moves the bytes in chunks no larger than the buffer. For example, 250000
    // bytes with a 102400-byte buffer go as 102400, 102400 and 45200. A short read or a short
    // write stops the copy with false.
    if (from.Seek(offset, _tamsu_vi::VFileSeekBegin) < 0) return false;
    while (count > 0) {
        const long n = count < bufferSize ? count : bufferSize;
        if (from.Read(buffer, static_cast<unsigned long>(n)) != static_cast<unsigned long>(n)) return false;
        if (to.Write(buffer, static_cast<unsigned long>(n)) != static_cast<unsigned long>(n)) return false;
        count -= n;
    }
    return true;
}

}  // namespace

CResPackFile::CResPackFile()
    : m_pHead(nullptr), m_pPairs(nullptr), m_nHeadLength(0), m_nUpdate(0), m_nVersion(0), m_nPackId(0) {}

CResPackFile::~CResPackFile() { Release(); }

// The map is emptied before the pairs are freed because its values point into m_pPairs. After this
// the object is in the same state as when it was constructed.
void CResPackFile::Release() {
    m_mapFiles.RemoveAll();
    if (m_pHead != nullptr) _tamsu_vi::cJSON_Delete(m_pHead);
    m_pHead = nullptr;
    if (m_pPairs != nullptr) _tamsu_vi::VDelete(m_pPairs);
    m_pPairs = nullptr;
    m_nHeadLength = m_nUpdate = m_nVersion = m_nPackId = 0;
}

int CResPackFile::LoadResPackFile(const CVString& path) {
    // Any earlier table is dropped first, so each failure path below leaves an empty object.
    Release();
    CVFile file;
    if (!file.Open(path, 1)) return 1;
    m_strPath = path;
    if (m_strPath.Compare(path) != 0) return 3;
    const long fileLength = file.GetLength();
    unsigned char header[kHeadOffset];
    // The header layout: bytes 0-1 hold the magic, 2-5 the version, 6-9 the pack id, 10-13 the
    // head length, and 14-45 the checksum area, which is not read here.
    if (fileLength < kHeadOffset || file.Read(header, kHeadOffset) != static_cast<unsigned long>(kHeadOffset) ||
        std::memcmp(header, kMagic, 2) != 0) {
        return 2;
    }
    const int32_t version = ReadInt32(header + 2);
    const int32_t packId = ReadInt32(header + 6);
    const int32_t headLength = ReadInt32(header + 10);
    // The head must fit between the header and the end of the file. A 1000-byte file allows at
    // most 954 bytes of head.
    if (headLength < 0 || headLength > fileLength - kHeadOffset) return 2;
    // The head is parsed from its own terminated copy, so the parser never
    // reads into the entry data or past the file.
    char* text = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(headLength) + 1, __FILE__, __LINE__));
    if (text == nullptr) return 3;
    if (file.Read(text, static_cast<unsigned long>(headLength)) != static_cast<unsigned long>(headLength)) {
        CVMem::Deallocate(text);
        return 2;
    }
    text[headLength] = 0;
    cJSON* head = _tamsu_vi::cJSON_Parse(text);
    // The memory flag is read right after the parse, before anything else can change it, so that
    // an out-of-memory parse is reported as 3 and a malformed one as 2.
    const bool noMemory = head == nullptr && _tamsu_vi::cJSON_ParseFailedForMemory() != 0;
    CVMem::Deallocate(text);
    if (head == nullptr) return noMemory ? 3 : 2;
    m_pHead = head;
    cJSON* ua = _tamsu_vi::cJSON_GetObjectItem(head, "ua");
    cJSON* files = _tamsu_vi::cJSON_GetObjectItem(head, "files");
    // A head that fails these checks is dropped through Release, which also frees the parse tree
    // already stored in m_pHead.
    if (head->type != _tamsu_vi::cJSON_Object || ua == nullptr || ua->type != _tamsu_vi::cJSON_Number ||
        files == nullptr || files->type != _tamsu_vi::cJSON_Array) {
        Release();
        return 2;
    }
    m_nHeadLength = headLength;
    m_nUpdate = ua->valueint;
    m_nVersion = version;
    m_nPackId = packId;
    const int count = _tamsu_vi::cJSON_GetArraySize(files);
    // An empty "files" array still counts as a successful load: the header fields are set, and the
    // table and pair block stay empty.
    if (count == 0) return 0;
    // Two ints are kept for each array item, indexed by the item's position in the array, so an
    // item that is skipped leaves its slot unused.
    m_pPairs = _tamsu_vi::VNew<int32_t>(2 * count, __FILE__, __LINE__);
    if (m_pPairs == nullptr) {
        Release();
        return 3;
    }
    m_mapFiles.InitHashTable(static_cast<unsigned>(count));
    // This is computed in 64 bits, so the check below cannot overflow when position and length are
    // both near INT32_MAX.
    const long long dataLength = static_cast<long long>(fileLength) - kHeadOffset - headLength;
    int index = 0;
    for (cJSON* item = files->child; item != nullptr; item = item->next, ++index) {
        const char* name = nullptr;
        int32_t position = 0;
        int32_t length = 0;
        if (!ReadItem(item, name, position, length)) continue;
        // Entries must end inside the data. With dataLength 500, an item at 300 with length 200 is
        // kept (500), while one at 400 with length 200 is dropped (600).
        if (static_cast<long long>(position) + length > dataLength) continue;
        CVString key;
        // A name that cannot be turned into a key aborts the whole load as out of memory, not just
        // the one item.
        if (!CopyConfigText(name, key)) {
            Release();
            return 3;
        }
        int32_t* pair = m_pPairs + 2 * index;
        pair[0] = position;
        pair[1] = length;
        // When a name appears twice, the later item's pair replaces the earlier one, and the
        // earlier slot stays unreferenced.
        m_mapFiles.SetAt(key, pair);
        void* stored = nullptr;
        // SetAt reports nothing, so the stored pointer is read back to detect a failed insert.
        if (!m_mapFiles.Lookup(key, stored) || stored != pair) {
            Release();
            return 3;
        }
    }
    return 0;
}

const int32_t* CResPackFile::Find(const unsigned short* name) const {
    void* pair = nullptr;
    if (name == nullptr || !m_mapFiles.Lookup(name, pair)) return nullptr;
    return static_cast<const int32_t*>(pair);
}

int CResPackFile::GetFileLength(CVString& name) {
    const int32_t* pair = Find(name);
    return pair == nullptr ? -1 : pair[1];
}

int CResPackFile::ReadFileContent(CVString& name, unsigned char* buf, int size) {
    const int32_t* pair = Find(name);
    // A null buffer is accepted only when size is 0, which turns the call into a check that the
    // entry exists and that the pack can be opened and seeked.
    if (pair == nullptr || size < 0 || (buf == nullptr && size > 0)) return 0;
    const int32_t wanted = size < pair[1] ? size : pair[1];
    CVFile file;
    if (!file.Open(m_strPath, 1)) return 0;
    // Positions count from the end of the head. With a head of 120 bytes, position 300 lies at 46
    // + 120 + 300 = 466.
    const long offset = static_cast<long>(kHeadOffset) + m_nHeadLength + pair[0];
    if (file.Seek(offset, _tamsu_vi::VFileSeekBegin) < 0) return 0;
    // A zero-byte request succeeds once the seek has worked, without calling Read.
    if (wanted == 0) return 1;
    return file.Read(buf, static_cast<unsigned long>(wanted)) == static_cast<unsigned long>(wanted) ? 1 : 0;
}

int CResPackFile::Merger2RsFiles(const CVString& pack, const CVString& update, const CVString& merged) {
    if (pack.IsEmpty() || update.IsEmpty() || merged.IsEmpty()) return 0;
    CResPackFile updatePack;
    // An update that fails to load returns 0 and stays on disk.
    if (updatePack.LoadResPackFile(update) != 0) return 0;
    CResPackFile currentPack;
    const int current = currentPack.LoadResPackFile(pack);
    // When there is no current pack to merge into, the update becomes the merged file as it is.
    if (current == 1) return CVFile::Rename(update, merged);
    // Memory ran out reading the current pack: nothing is known against it,
    // so the update stays for the next try.
    if (current == 3) return 0;
    // A damaged current pack, or one with a different pack id, discards the update.
    if (current != 0 || currentPack.m_nPackId != updatePack.m_nPackId) {
        CVFile::Remove(update);
        return 0;
    }
    // An update whose "ua" is 0 replaces the pack outright, with no merging.
    if (updatePack.m_nUpdate == 0) return CVFile::Rename(update, merged);
    if (currentPack.m_nVersion >= updatePack.m_nVersion) {
        CVFile::Remove(update);
        return 0;
    }
    // The update is deleted and 1 is returned without writing merged.
    if (updatePack.m_mapFiles.IsEmpty()) {
        CVFile::Remove(update);
        return 1;
    }

    CVFile updateFile;
    CVFile currentFile;
    if (!updateFile.Open(update, 1) || !currentFile.Open(pack, 1)) return 0;
    // updateDataLength is whatever lies after the update's head, up to the end of the file.
    const long updateData = kHeadOffset + static_cast<long>(updatePack.m_nHeadLength);
    const long updateDataLength = updateFile.GetLength() - updateData;
    const long currentData = kHeadOffset + static_cast<long>(currentPack.m_nHeadLength);

    // The update's head gains an item for every entry of the current pack
    // that the update lacks, placed after the update's own data. The walk
    // follows the current head's items, so the order is the pack's own.
    cJSON* updateFiles = _tamsu_vi::cJSON_GetObjectItem(updatePack.m_pHead, "files");
    cJSON* currentFiles = _tamsu_vi::cJSON_GetObjectItem(currentPack.m_pHead, "files");
    // New items go after the update's data. With 5000 bytes of update data, current entries of 300
    // and 200 bytes get positions 5000 and 5300.
    long long next = updateDataLength;
    int appended = 0;
    for (cJSON* item = currentFiles->child; item != nullptr; item = item->next) {
        const char* name = nullptr;
        int32_t position = 0;
        int32_t length = 0;
        if (!ReadItem(item, name, position, length)) continue;
        CVString key;
        if (!CopyConfigText(name, key)) return 0;
        const int32_t* pair = currentPack.Find(key);
        // An item the table left out (outside the data, or a duplicate
        // name whose later item won) is not carried over.
        if (pair == nullptr || pair[0] != position || pair[1] != length) continue;
        // Entries the update already has keep the update's version.
        if (updatePack.Find(key) != nullptr) continue;
        // A position must fit the int32 range that LoadResPackFile accepts, or the merge is
        // abandoned.
        if (next + length > 0x7FFFFFFFLL) return 0;
        cJSON* added = _tamsu_vi::cJSON_CreateObject();
        if (added == nullptr) return 0;
        // The object is attached to the head before its children are made, so the head's deletion
        // in the destructor also frees it on any later return.
        _tamsu_vi::cJSON_AddItemToArray(updateFiles, added);
        cJSON* n = _tamsu_vi::cJSON_CreateString(name);
        cJSON* p = _tamsu_vi::cJSON_CreateNumber(static_cast<double>(next));
        cJSON* l = _tamsu_vi::cJSON_CreateNumber(static_cast<double>(length));
        if (n == nullptr || p == nullptr || l == nullptr) {
            if (n != nullptr) _tamsu_vi::cJSON_Delete(n);
            if (p != nullptr) _tamsu_vi::cJSON_Delete(p);
            if (l != nullptr) _tamsu_vi::cJSON_Delete(l);
            return 0;
        }
        _tamsu_vi::cJSON_AddItemToObject(added, "n", n);
        _tamsu_vi::cJSON_AddItemToObject(added, "p", p);
        _tamsu_vi::cJSON_AddItemToObject(added, "l", l);
        next += length;
        ++appended;
    }
    // Nothing to add: the update is removed and merged is not written.
    if (appended == 0) {
        CVFile::Remove(update);
        return 1;
    }
    char* head = _tamsu_vi::cJSON_Print(updatePack.m_pHead);
    if (head == nullptr) return 0;
    const size_t headLength = std::strlen(head);
    unsigned char* buffer = static_cast<unsigned char*>(CVMem::Allocate(kMergeBuffer, __FILE__, __LINE__));
    // The head length is written as an int32 in the header, so a longer text cannot be stored.
    if (buffer == nullptr || headLength > 0x7FFFFFFFu) {
        CVMem::Deallocate(head);
        CVMem::Deallocate(buffer);
        return 0;
    }
    CVFile out;
    bool ok = out.Open(merged, 0) != 0;
    if (ok) {
        // The header is zero-initialised, so the checksum bytes 14 to 45 stay zero until
        // AddMd5ToDestFile stamps them.
        unsigned char header[kHeadOffset] = {};
        std::memcpy(header, kMagic, 2);
        WriteInt32(header + 2, updatePack.m_nVersion);
        WriteInt32(header + 6, updatePack.m_nPackId);
        WriteInt32(header + 10, static_cast<int32_t>(headLength));
        // The update's data is copied unchanged, so its original positions stay valid: positions
        // are measured from the end of the new head, whatever its length.
        ok = out.Write(header, kHeadOffset) == static_cast<unsigned long>(kHeadOffset) &&
             out.Write(head, headLength) == headLength &&
             CopyRange(updateFile, updateData, updateDataLength, out, buffer, kMergeBuffer);
    }
    CVMem::Deallocate(head);
    // The appended entries in item order: small ones gathered in the
    // buffer, large ones copied straight through it.
    long gathered = 0;
    int index = 0;
    // The appended items are the last ones in the array, in the order they were added, which
    // matches the positions assigned from next.
    const int firstAppended = _tamsu_vi::cJSON_GetArraySize(updateFiles) - appended;
    for (cJSON* item = updateFiles->child; ok && item != nullptr; item = item->next, ++index) {
        if (index < firstAppended) continue;
        const char* name = nullptr;
        int32_t position = 0;
        int32_t length = 0;
        CVString key;
        const int32_t* pair = nullptr;
        // Each appended item is read back and looked up in the current pack to find where its
        // bytes start in that file.
        if (!ReadItem(item, name, position, length) || !CopyConfigText(name, key) ||
            (pair = currentPack.Find(key)) == nullptr) {
            ok = false;
            break;
        }
        const long from = currentData + pair[0];
        // An entry bigger than the buffer first flushes what has been gathered, so the output
        // order matches the positions, and is then streamed through the buffer.
        if (pair[1] > kMergeBuffer) {
            ok = (gathered == 0 ||
                  out.Write(buffer, static_cast<unsigned long>(gathered)) == static_cast<unsigned long>(gathered)) &&
                 CopyRange(currentFile, from, pair[1], out, buffer, kMergeBuffer);
            gathered = 0;
            continue;
        }
        // Gathered data is flushed when the next entry will not fit. With 90000 bytes gathered, a
        // 20000-byte entry first forces a 90000-byte write and is then read to the start of the
        // buffer.
        if (gathered + pair[1] > kMergeBuffer) {
            ok = out.Write(buffer, static_cast<unsigned long>(gathered)) == static_cast<unsigned long>(gathered);
            gathered = 0;
        }
        ok = ok && currentFile.Seek(from, _tamsu_vi::VFileSeekBegin) >= 0 &&
             currentFile.Read(buffer + gathered, static_cast<unsigned long>(pair[1])) ==
                 static_cast<unsigned long>(pair[1]);
        gathered += pair[1];
    }
    if (ok && gathered > 0) {
        ok = out.Write(buffer, static_cast<unsigned long>(gathered)) == static_cast<unsigned long>(gathered);
    }
    CVMem::Deallocate(buffer);
    // The result of Close counts toward success, so a failed final flush is treated like a failed
    // write.
    ok = ok && out.Close() == 0;
    // The update's handle is closed before the file is removed below.
    updateFile.Close();
    // A merge that stopped leaves the update in place; the next start-up
    // deletes the half-written merged pack because the update is still there.
    if (!ok) return 0;
    CVFile::Remove(update);
    return 1;
}

int CResPackFile::AddMd5ToDestFile(const CVString& path) {
    CVFile file;
    if (!file.Open(path, 2)) return 0;
    // At least the 46-byte header must be present.
    if (file.GetLength() <= kHeadOffset - 1) return 0;
    char hex[33];
    // The checksum is computed from offset 46 onward and must come back as exactly 32 hex
    // characters, which fill bytes 14 to 45.
    if (FileCheckCode(path, kHeadOffset, hex) != 1 || std::strlen(hex) != 32) return 0;
    if (file.Seek(14, _tamsu_vi::VFileSeekBegin) < 0 || file.Write(hex, 32) != 32) return 0;
    return file.Close() == 0 ? 1 : 0;
}

}  // namespace _tamsu_framework
