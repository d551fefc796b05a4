// Style files and the resource pack. Each record names its download
// mission and, once a download has arrived, tests the file and puts it in
// place of the one in use (style files) or leaves it for the style engine
// (resource pack). The files live in the configuration directory.
#ifndef VI_FRAMEWORK_DATA_BVDCSTYLE_H
#define VI_FRAMEWORK_DATA_BVDCSTYLE_H

#include <cstdint>

#include "data/BVDBMission.h"
#include "data/BVDBUrl.h"
#include "vos/VString.h"

namespace _tamsu_framework {

class CBVDCVersion;

// One style: its file name, mission type, URL builder and format word.
class CBVDCStyle {
public:
    using UrlBuilder = int (CBVDBUrl::*)(CVString&, const CVString&);
    CBVDCStyle(const char* name, int32_t type, UrlBuilder builder, int32_t word);
    virtual ~CBVDCStyle() = default;
    CBVDCStyle(const CBVDCStyle&) = delete;
    CBVDCStyle& operator=(const CBVDCStyle&) = delete;

    // 0 for an empty directory.
    int Init(const CVString& configDir);
    virtual void Release();
    // The type, the file name and the URL; 1, or 0 when it cannot be built.
    int GetMission(CBVDBMission& mission);
    // Takes name + ".sty_svc": 1 when absent; 0 (the download and the old
    // file left) unless the file holds at least 72 bytes, its first 32 are
    // the MD5 hex of bytes 64 to the end and its word at 68 is the format
    // word; then it replaces name + ".sty" in one rename (1).
    int Update();

private:
    const char* m_name;
    int32_t m_type;
    UrlBuilder m_builder;
    int32_t m_word;
    CVString m_strDir;
};

class CBVDCMapStyle : public CBVDCStyle {
public:
    CBVDCMapStyle();
};
class CBVDCITSStyle : public CBVDCStyle {
public:
    CBVDCITSStyle();
};
class CBVDCIDMStyle : public CBVDCStyle {
public:
    CBVDCIDMStyle();
};
class CBVDCNavDayMapStyle : public CBVDCStyle {
public:
    CBVDCNavDayMapStyle();
};
class CBVDCNavDayITSStyle : public CBVDCStyle {
public:
    CBVDCNavDayITSStyle();
};
class CBVDCNavDayDOMStyle : public CBVDCStyle {
public:
    CBVDCNavDayDOMStyle();
};
class CBVDCNavNightMapStyle : public CBVDCStyle {
public:
    CBVDCNavNightMapStyle();
};
class CBVDCNavNightITSStyle : public CBVDCStyle {
public:
    CBVDCNavNightITSStyle();
};
class CBVDCNavNightDOMStyle : public CBVDCStyle {
public:
    CBVDCNavNightDOMStyle();
};

// The satellite style also holds the default image shown where there is
// no satellite data.
class CBVDCDOMStyle : public CBVDCStyle {
public:
    CBVDCDOMStyle();
    ~CBVDCDOMStyle() override;
    void Release() override;
    // Takes ownership of a CVMem block (freed with the record): 0 for null
    // or a length of 0 or less, else 1.
    int AttachDefaultImage(unsigned char* data, int len);
    const unsigned char* GetDefaultImage() const { return m_pImage; }
    int32_t GetDefaultImageLength() const { return m_nImageLen; }
    int32_t HasDefaultImage() const { return m_bImage; }

private:
    unsigned char* m_pImage;
    int32_t m_nImageLen;
    int32_t m_bImage;  // 1 while an image is attached
};

// The resource pack "ResPack.rs".
class CBVDCMapRes {
public:
    CBVDCMapRes() = default;
    CBVDCMapRes(const CBVDCMapRes&) = delete;
    CBVDCMapRes& operator=(const CBVDCMapRes&) = delete;

    int Init(const CVString& configDir);
    void Release();
    // Type 14, "ResPack": a complete download becomes the partial one again;
    // the target version is read at offset 2 of a partial download of at
    // least 10 bytes, else the server's; without "ResPack.rs" the current
    // version is "0" and the target the server's. 0 for null versions.
    int GetMission(CBVDBMission& mission, CBVDCVersion* versions);
    // Tests "ResPack.rs_svc": 1 when absent; 0 below 47 bytes; a word other
    // than 1 at 6 or a check code (at 14, over the bytes from 46) that
    // differs deletes it (0); a match leaves it for the style engine (1).
    int Update();

private:
    CVString m_strDir;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDCSTYLE_H
