// Everything the style engine answers: for each of the eleven draw styles a
// table from (level, style id) to style records read from the binary style
// files, a background colour, the extension styles of overlays and the icons
// they use, and the resource pack the icons come from. The style engine
// (CVStyle) owns one current object and builds a second one on its reload
// thread; it is read on the map load thread and the GL thread.
//
// Style files come from a server: every offset, count, record size and name
// is checked against the file and its record once, at load, and a file that
// fails a check ends the load with 0, as a file that cannot be read does.
#ifndef VI_FRAMEWORK_VIEW_VSTYLEDATA_H
#define VI_FRAMEWORK_VIEW_VSTYLEDATA_H

#include <cstdint>

#include "view/VResPackFile.h"
#include "view/VStyleInterface.h"

namespace _tamsu_vi {
struct cJSON;
}

namespace _tamsu_framework {

class CVStyleData {
public:
    static const int kStyleCount = 11;

    CVStyleData();
    ~CVStyleData();
    CVStyleData(const CVStyleData&) = delete;
    CVStyleData& operator=(const CVStyleData&) = delete;

    // Keeps dir, puts a merged pack ("ResPack.rs_new") in place unless an
    // unmerged update ("ResPack.rs_svc") is still there (then the merged pack
    // is a half-written one and is deleted), and loads "ResPack.rs". 1 when
    // the pack loaded.
    int InitResPackFile(CVString& dir);
    // Re-reads the table of the pack in the kept directory (another data
    // object may have put a new pack in place). 1 when it loaded.
    int ReloadResPack();
    // Merges "ResPack.rs_svc" of the kept directory into "ResPack.rs_new".
    int Merger2RsFiles();

    // Reads the eleven style files of dir. 1 when all were read; 0 at the
    // first that cannot be read or fails a check (those before stay).
    int LoadMapRes(CVString& dir, int dpi, unsigned set, float scale);
    // Frees every level table and style record.
    void ReleaseMapRes();
    // The first record listed for the style id at level (from 1) in the
    // draw style whose kind is kind; null when there is none.
    tagMapDisStyle* GetResParam(unsigned long styleId, unsigned long level, EMAPDISSTYLE kind, EMAPSTYLE style) const;
    // The chosen set's background colour; zeros for an unknown style.
    tagBackGroundClr GetBackGroundDefaultClr(EMAPSTYLE style) const;

    // A new CVMem buffer holding "SatEmptyMap.jpeg"; 1, or 0 (nothing kept).
    int GetDomDataDefaultImage(unsigned char*& data, int& size);
    // The smallest power of two not below v (0 stays 0).
    static unsigned Next2Pow(unsigned v);
    static void GetTextureSize(unsigned w, unsigned h, unsigned* tw, unsigned* th);
    // Decodes the icon's PNG into RGB or RGBA rows laid out in its power-of-
    // two texture size. 1 when the icon has pixels. Not thread-safe: the
    // engine serialises icon loads.
    int LoadIconImage(tagMapDisIconStyle* icon);
    // Loads the icon's PNG into its bitmap. 1 when the bitmap holds data.
    int LoadIconImageEx(tagMapDisIconStyle* icon);

    // Reads "point.sty", "line.sty" and "imgres.cfg" from the pack. 1 when
    // all three were read.
    int LoadExtensionRes();
    void ReleaseExtensionRes();
    tagMapDisIconStyle* GetPointDrawParam(int id);
    tagLineStyle* GetLineDrawParam(int id);
    tagSurfaceStyle* GetSurfaceDrawParam(int id);
    tagTextStyle* GetTextDrawParam(int id);

    // The pack, for the engine and tests.
    CResPackFile& ResPack() { return m_resPack; }

    // One style id of a level: its record ids.
    struct LevelEntry {
        uint16_t styleId;
        uint16_t count;
        uint32_t first;  // index into the level's ids
    };
    // One level's table, sorted by style id.
    struct Level {
        LevelEntry* entries;
        uint16_t* ids;
        int32_t count;
    };
    // One record by id, sorted by id.
    struct RecordSlot {
        uint32_t id;
        tagMapDisStyle* record;
    };
    // One extension icon by its id, sorted by id.
    struct IconSlot {
        int32_t id;
        tagMapDisIconStyle* icon;
    };

private:
    // The tables of one draw style.
    struct DrawStyle {
        Level* levels = nullptr;  // CVMem block of levelCount
        int32_t levelCount = 0;
        RecordSlot* records = nullptr;  // CVMem block, sorted by id
        int32_t recordCount = 0;
        tagBackGroundClr background;
    };

    // Parses one whole style file into style. 0 on any check failing.
    int ParseStyleFile(int style, const unsigned char* bytes, long length, int dpi, unsigned set, float scale);
    void ReleaseStyle(DrawStyle& style);
    // The entry's bytes in a new CVMem block with a zero after them.
    unsigned char* ReadEntry(const char* name, int& length);
    // The entry parsed as a JSON array (delete with cJSON_Delete); null when
    // it is missing or not an array.
    _tamsu_vi::cJSON* ReadTable(const char* name);
    tagMapDisStyle* FindRecord(const DrawStyle& style, uint32_t id) const;
    tagMapDisIconStyle* FindExtensionIcon(int32_t id) const;

    // The eleven style file names by draw style.
    CVString m_strStyleFiles[kStyleCount];
    // Draw styles that LoadMapRes has started on (0 or 11).
    int32_t m_nStyleCount;
    // The tables of each draw style.
    DrawStyle m_styles[kStyleCount];

    // Extension tables (CVMem blocks) and icons, filled by LoadExtensionRes.
    tagPointStyle* m_pPoints;
    int32_t m_nPoints;
    tagLineStyle* m_pLines;
    int32_t m_nLines;
    IconSlot* m_pIcons;
    int32_t m_nIcons;

    // Where the style files and the pack live, and the pack.
    CVString m_strResDir;
    CResPackFile m_resPack;
};

// Frees a style record of any kind, made by the style reader.
void FreeStyleRecord(tagMapDisStyle* record);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VSTYLEDATA_H
