// Copying and conversion of the layers' geometry records.
#include "view/GeoElement.h"

namespace _tamsu_framework {

// m_strUd is left out of the list, so a copied Attribute starts with it default-constructed, while
// the defaulted assignment does copy it.
Attribute::Attribute(const Attribute& o)
    : m_iIn(o.m_iIn),
      m_iDir(o.m_iDir),
      m_iTy(o.m_iTy),
      m_iValue(o.m_iValue),
      m_iOf(o.m_iOf),
      m_iHitOffset(o.m_iHitOffset),
      m_iNst(o.m_iNst),
      m_iFst(o.m_iFst),
      m_strTexture(o.m_strTexture),
      m_strTexture2(o.m_strTexture2),
      m_pt(o.m_pt),
      m_bundle(o.m_bundle),
      m_uiFlag(o.m_uiFlag) {}

CGeoElement3D& CGeoElement3D::operator=(const CGeoElement& o) {
    // The geometry goes through CComplexPt3D's assignment from a CComplexPt, and m_str1 and m_str2
    // are not touched.
    m_attr = o.m_attr;
    m_geo = o.m_geo;
    return *this;
}

void tagDataset::Clear() {
    for (int i = 0; i < m_elements.GetSize(); ++i) m_elements[i].m_geo.Clean();
    m_elements.RemoveAll();
}

CDataset3D& CDataset3D::operator=(const tagDataset& o) {
    Clear();
    for (int i = 0; i < 4; ++i) m_values[i] = o.m_values[i];
    // The size is checked after SetSize, so a failed allocation leaves an empty dataset instead of
    // a partial one.
    m_elements.SetSize(o.m_elements.GetSize());
    if (m_elements.GetSize() != o.m_elements.GetSize()) {  // no memory: an empty dataset
        m_elements.RemoveAll();
        return *this;
    }
    // Each element uses CGeoElement3D's assignment from CGeoElement, so its two strings stay
    // default-constructed.
    for (int i = 0; i < o.m_elements.GetSize(); ++i) m_elements[i] = o.m_elements[i];
    return *this;
}

void CDataset3D::Clear() {
    for (int i = 0; i < m_elements.GetSize(); ++i) m_elements[i].m_geo.Clean();
    m_elements.RemoveAll();
}

}  // namespace _tamsu_framework
