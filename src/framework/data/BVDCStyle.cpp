// Style files and the resource pack.
#include "data/BVDCStyle.h"

#include <cstdio>
#include <cstring>

#include "data/BVDCFileText.h"
#include "data/BVDCVersion.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;

namespace {

// The mission name and file name of the resource pack inside the configuration directory.
const char kResName[] = "ResPack";
const char kResFile[] = "ResPack.rs";

// The little-endian int32 at offset of an open file.
bool ReadInt(CVFile& file, long offset, int32_t& value) {
    unsigned char b[4];
    if (file.Seek(offset, _tamsu_vi::VFileSeekBegin) < 0 || file.Read(b, 4) != 4) return false;
    // Byte 3 is widened to uint32 before its shift into the sign bit. For example, the bytes 66 00
    // 00 00 give 102.
    value = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return true;
}

bool ReadBytes(CVFile& file, long offset, char* out, unsigned long n) {
    return file.Seek(offset, _tamsu_vi::VFileSeekBegin) >= 0 && file.Read(out, n) == n;
}

CVString Decimal(int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    return CVString(text);
}

}  // namespace

// -------------------------------------------------------------- CBVDCStyle

CBVDCStyle::CBVDCStyle(const char* name, int32_t type, UrlBuilder builder, int32_t word)
    : m_name(name), m_type(type), m_builder(builder), m_word(word) {}

int CBVDCStyle::Init(const CVString& configDir) {
    // An empty directory is refused, so no file name is used without its directory.
    if (configDir.IsEmpty()) return 0;
    m_strDir = configDir;
    return 1;
}

void CBVDCStyle::Release() { m_strDir.Empty(); }

int CBVDCStyle::GetMission(CBVDBMission& mission) {
    CBVDBUrl url;
    CVString text;
    // The URL is built by the CBVDBUrl member this style was constructed with, given an empty
    // version text.
    if (!(url.*m_builder)(text, CVString())) return 0;
    mission.Release();
    mission.m_eType = m_type;
    mission.m_strName = m_name;
    mission.m_strUrl = text;
    return 1;
}

int CBVDCStyle::Update() {
    const CVString live = m_strDir + m_name + ".sty";
    const CVString downloaded = live + "_svc";
    bool ok;
    {
        CVFile file;
        // No download answers 1: there is nothing to take.
        if (!file.Open(downloaded, 1)) return 1;
        char check[32];
        int32_t word = 0;
        // Layout checked here: bytes 0 to 31 hold a 32-character check code and the int32 at 68
        // must equal this style's word. The 72-byte minimum makes both reads fit.
        ok = file.GetLength() >= 72 && ReadBytes(file, 0, check, sizeof check) && ReadInt(file, 68, word) &&
             word == m_word;
        // Closed before FileCheckCode opens the file again by name.
        file.Close();
        char hex[33];
        // The code covers every byte from offset 64 to the end, since the largest long limit
        // forces a whole digest. A failed check answers 0 and leaves the download in place.
        ok = ok && FileCheckCode(downloaded, 64, hex, 0x7fffffffL) && std::memcmp(hex, check, 32) == 0;
    }
    if (!ok) return 0;
    return CVFile::Rename(downloaded, live) ? 1 : 0;
}

// The last argument is the word the downloaded header must carry: 103 for the traffic style, 102
// for every other style.
CBVDCMapStyle::CBVDCMapStyle() : CBVDCStyle("mapstyle", EBVDB_MISSION_MAP_STYLE, &CBVDBUrl::GetFileMapStyle, 102) {}
CBVDCITSStyle::CBVDCITSStyle() : CBVDCStyle("trafficstyle", EBVDB_MISSION_ITS_STYLE, &CBVDBUrl::GetFileITSStyle, 103) {}
CBVDCIDMStyle::CBVDCIDMStyle() : CBVDCStyle("indoormap", EBVDB_MISSION_IDM_STYLE, &CBVDBUrl::GetFileIDMStyle, 102) {}
CBVDCNavDayMapStyle::CBVDCNavDayMapStyle() : CBVDCStyle("navdaymapstyle", 21, &CBVDBUrl::GetFileNavDayMapStyle, 102) {}
CBVDCNavDayITSStyle::CBVDCNavDayITSStyle()
    : CBVDCStyle("navdaytrafficstyle", 22, &CBVDBUrl::GetFileNavDayITSStyle, 102) {}
CBVDCNavDayDOMStyle::CBVDCNavDayDOMStyle()
    : CBVDCStyle("navdaysatellitestyle", 23, &CBVDBUrl::GetFileNavDayDOMStyle, 102) {}
CBVDCNavNightMapStyle::CBVDCNavNightMapStyle()
    : CBVDCStyle("navnightmapstyle", 24, &CBVDBUrl::GetFileNavNightMapStyle, 102) {}
CBVDCNavNightITSStyle::CBVDCNavNightITSStyle()
    : CBVDCStyle("navnighttrafficstyle", 25, &CBVDBUrl::GetFileNavNightITSStyle, 102) {}
CBVDCNavNightDOMStyle::CBVDCNavNightDOMStyle()
    : CBVDCStyle("navnightsatellitestyle", 26, &CBVDBUrl::GetFileNavNightDOMStyle, 102) {}

// ----------------------------------------------------------- CBVDCDOMStyle

CBVDCDOMStyle::CBVDCDOMStyle()
    : CBVDCStyle("satellitestyle", EBVDB_MISSION_DOM_STYLE, &CBVDBUrl::GetFileDOMStyle, 102),
      m_pImage(nullptr),
      m_nImageLen(0),
      m_bImage(0) {}

// The attached image is owned by this object and freed with it.
CBVDCDOMStyle::~CBVDCDOMStyle() { CVMem::Deallocate(m_pImage); }

void CBVDCDOMStyle::Release() {
    CBVDCStyle::Release();
    CVMem::Deallocate(m_pImage);
    m_pImage = nullptr;
    m_nImageLen = 0;
    m_bImage = 0;
}

int CBVDCDOMStyle::AttachDefaultImage(unsigned char* data, int len) {
    if (data == nullptr || len <= 0) return 0;
    // The old image is freed unless the same block is attached again, which would otherwise free
    // the new data.
    if (data != m_pImage) CVMem::Deallocate(m_pImage);
    m_pImage = data;
    m_nImageLen = len;
    m_bImage = 1;
    return 1;
}

// ------------------------------------------------------------- CBVDCMapRes

int CBVDCMapRes::Init(const CVString& configDir) {
    if (configDir.IsEmpty()) return 0;
    m_strDir = configDir;
    return 1;
}

void CBVDCMapRes::Release() { m_strDir.Empty(); }

// A complete download first becomes the partial file, so the next request builds on it. The target
// version is the int32 at offset 2 of that file when it is at least 10 bytes long, else the
// server's resource version.
int CBVDCMapRes::GetMission(CBVDBMission& mission, CBVDCVersion* versions) {
    if (versions == nullptr) return 0;
    const CVString live = m_strDir + kResFile;
    const CVString partial = live + "_seg";
    const CVString complete = live + "_svc";
    if (CVFile::IsFileExist(complete)) {
        CVFile::Remove(partial);
        CVFile::Rename(complete, partial);
    }
    const int32_t server = versions->m_server.m_values[EBVDC_VER_RESOURCE];
    int32_t target = server;
    {
        CVFile file;
        int32_t at2 = 0;
        if (file.Open(partial, 1) && file.GetLength() >= 10 && ReadInt(file, 2, at2)) target = at2;
    }
    CVString current("0");
    // Without a live pack the current version is sent as "0" and the server version is requested,
    // whatever a partial file says.
    if (CVFile::IsFileExist(live)) {
        current = Decimal(versions->m_local.m_values[EBVDC_VER_RESOURCE]);
    } else {
        target = server;
    }
    CBVDBUrl url;
    CVString text;
    if (!url.GetFileMapRes(text, current, Decimal(target))) return 0;
    mission.Release();
    mission.m_eType = EBVDB_MISSION_MAP_RESOURCE;
    mission.m_strName = kResName;
    mission.m_strUrl = text;
    return 1;
}

int CBVDCMapRes::Update() {
    const CVString downloaded = m_strDir + kResFile + "_svc";
    char check[32];
    int32_t word = 0;
    bool wordRead;
    {
        CVFile file;
        if (!file.Open(downloaded, 1)) return 1;
        // Too short a download answers 0 but is not removed here.
        if (file.GetLength() < 47) return 0;
        wordRead = ReadInt(file, 6, word);
        // Layout: the int32 at 6 must be 1 and bytes 14 to 45 hold the check code. The 47-byte
        // minimum guarantees the code and one digested byte.
        if (wordRead && word == 1 && !ReadBytes(file, 14, check, sizeof check)) return 0;
    }
    if (!wordRead) return 0;
    char hex[33];
    // The code covers the bytes from offset 46 under the default 1 MiB limit. A mismatch deletes
    // the download, while a match leaves "_svc" in place for GetMission to move aside.
    if (word != 1 || !FileCheckCode(downloaded, 46, hex) || std::memcmp(hex, check, 32) != 0) {
        CVFile::Remove(downloaded);
        return 0;
    }
    return 1;
}

}  // namespace _tamsu_framework
