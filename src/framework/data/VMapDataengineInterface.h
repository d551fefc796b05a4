// The data engine's one component interface: the map view's load thread and
// the application bridge reach every kind of map data through it (vector
// map, traffic, satellite, indoor, street view and street grid). The map
// control creates it through the registry ("tamsu_map_vmapdata_0",
// interface "tamsu_map_vmapdata_engine"), initialises it with its
// directories and view size, and then asks it for tile ids, substitute tiles,
// loaded tiles, labels and street-view descriptions, and hands it numbered
// commands.
//
// The component is a process-wide singleton: every creation answers the
// same object, and the last Release destroys it. It takes no lock; each data
// part guards its own download stores.
//
// Every operation of this base answers 0 (null for pointers, V_E_NOTIMPL for
// QueryInterface), so a stand-in overrides only what it serves.
#ifndef VI_FRAMEWORK_DATA_VMAPDATAENGINEINTERFACE_H
#define VI_FRAMEWORK_DATA_VMAPDATAENGINEINTERFACE_H

#include <cstdint>

#include "core/VInterface.h"
#include "data/BVDBID.h"
#include "data/BVDCDirectory.h"
#include "data/BVDEDataCfg.h"
#include "data/MapStatus.h"
#include "vos/VGeometry.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_vi {
class CVBundle;
}

namespace _tamsu_framework {

using _tamsu_vi::_VPoint3;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVSize;

#define VI_MAPDATA_CLSID "tamsu_map_vmapdata_0"
#define VI_MAPDATA_IID "tamsu_map_vmapdata_engine"

class CBVDBEntiySet;
class CBVDEDataITS;
class CBVDEDataDOM;
class CBVDEDataMap;
class CBVDEDataIDM;
class CBVDEDataSSD;
class CBVDEDataSSG;

// Label kinds of GetLable.
enum EBVDELabelType : int32_t {
    EBVDE_LABLE_MAP = 0,            // map labels of vector tiles
    EBVDE_LABLE_POINT = 1,          // point labels
    EBVDE_LABLE_ARC = 16,           // line (arc) labels
    EBVDE_LABLE_ITSEVENT = 256,     // traffic event labels
    EBVDE_LABLE_IDMPOINT = 4096,    // indoor point labels
    EBVDE_LABLE_IDM = 0x10000,      // indoor labels
    EBVDE_LABLE_STREET = 0x100000,  // street-view labels
};

// The three questions a street-view description can answer.
enum EBVDBDescriptionQueryType : int32_t {
    EBVDB_DES_QUERY_XYMATCHID = 100,  // panorama id at a map position
    EBVDB_DES_QUERY_XYDES = 101,      // description of the panorama at a position
    EBVDB_DES_QUERY_IDDES = 102,      // descriptions by panorama id ("sid")
};

class IVMapDataengineInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }

    // Creates every data part from scratch (a repeated Init releases the old
    // ones first). 1, or 0 with no part left alive when cfgRoot, vmpRoot,
    // tmpRoot or importRoot is empty, a view dimension is below 1, or a
    // part fails to start. screenType is 2 for dense screens, 1 otherwise;
    // the four limits bound the temporary stores.
    virtual int Init(CVString /*cfgRoot*/, CVString /*vmpRoot*/, CVString /*tmpRoot*/, CVString /*tmpPast*/,
                     CVString const& /*importRoot*/, CVSize const& /*viewSize*/, int /*screenType*/, int /*mapTmpMax*/,
                     int /*domTmpMax*/, int /*itsTmpMax*/, int /*ssgTmpMax*/) {
        return 0;
    }
    // Fills ids with the tiles of type covering view at level; with request
    // non-zero the part also starts downloading those it lacks. extra carries
    // the street-view position. 1 when tiles were found, else 0.
    virtual int GetIDSet(EBVDEQueryType /*type*/, unsigned short /*level*/, tagQuadrangle* /*view*/,
                         CVArray<CBVDBID>& /*ids*/, int /*request*/, CVBundle* /*extra*/) {
        return 0;
    }
    // The coarser thumbnail tiles of view; vector map only. 1/0.
    virtual int GetIDThumb(EBVDEQueryType /*type*/, unsigned short /*level*/, tagQuadrangle* /*view*/,
                           CVArray<CBVDBID>& /*ids*/, int /*request*/) {
        return 0;
    }
    // For wanted tiles that are missing, the available coarser tiles to draw
    // in their place, into substitutes. 1/0.
    virtual int GetIDTab(EBVDEQueryType /*type*/, unsigned short /*level*/, tagQuadrangle* /*view*/,
                         CVArray<CBVDBID>& /*wanted*/, CVArray<CBVDBID>& /*substitutes*/, CVBundle* /*extra*/) {
        return 0;
    }
    // The loaded tiles among ids, or null. The set belongs to the part that
    // answered and stays valid until that part's next query of the kind.
    virtual CBVDBEntiySet* GetBacks(EBVDEQueryType /*type*/, CBVDBID* /*ids*/, int /*count*/, CVBundle* /*extra*/) {
        return nullptr;
    }
    // The labels of kind in view, or null; owned as GetBacks' sets are.
    virtual CBVDBEntiySet* GetLable(EBVDEQueryType /*type*/, unsigned short /*level*/, tagQuadrangle* /*view*/,
                                    EBVDELabelType /*kind*/, CVBundle* /*extra*/) {
        return nullptr;
    }
    // A numbered command routed to the part that serves it; its result, or
    // -1 for an unknown action or an absent part.
    virtual int OnCommand(EBVDBAction /*action*/, void* /*in*/, void** /*out*/) { return 0; }
    // Street-view descriptions (types 100 to 102): 1 with out filled from
    // what is known, 3 when a request was sent, 2 when the same request is
    // already on its way or none could be sent, 0 otherwise.
    virtual int GetDescription(EBVDBDescriptionQueryType /*type*/, CVBundle& /*in*/, CVBundle& /*out*/) { return 0; }
    // Destroys every part with every set and entity it handed out.
    virtual int DataRelease() { return 0; }

    // The parts themselves (null before Init or after DataRelease), for the
    // map control's direct calls.
    virtual CBVDEDataITS* GetIts() { return nullptr; }
    virtual CBVDEDataDOM* GetDom() { return nullptr; }
    virtual CBVDEDataMap* GetMap() { return nullptr; }
    virtual CBVDEDataIDM* GetIdm() { return nullptr; }
    virtual CBVDEDataSSD* GetSsd() { return nullptr; }
    virtual CBVDEDataSSG* GetSsg() { return nullptr; }

    // Chooses the street-view city by info's "code", its "name" or, with
    // neither, the map centre; writes "code" and "name" into info and tells
    // the street grid about the current view. 1, or 0 when no city is found
    // or the map control is unavailable.
    virtual int GetStreetCityInfo(CVBundle& /*info*/) { return 0; }
    // The panorama id on show; 0 when there is no street-view part.
    virtual int GetCurrentStreetId(CVString& /*id*/) { return 0; }
    // Fetches the level-1 image of the panorama at point; 0 when there is no
    // street-view part or nothing could be asked.
    virtual int QueryThumbImage(_VPoint3 const& /*point*/) { return 0; }
    virtual int CancelThumbImageRequest() { return 0; }

protected:
    // Components are destroyed by their own Release.
    virtual ~IVMapDataengineInterface() = default;
};

class IVMapDataengineFactory {
public:
    // The data engine singleton for VI_MAPDATA_IID with one reference added;
    // V_E_NOTIMPL for another id, a null out or a failed allocation.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_VMAPDATAENGINEINTERFACE_H
