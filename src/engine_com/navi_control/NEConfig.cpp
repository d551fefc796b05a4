/*
 * Builds the engine configuration. The constructor writes the fixed version text, zero-padded,
 * into m_szVersion. Load loads and checks the map-match configuration, then copies four shared
 * values into geolocation's configuration.
 */
#include "navi_control/NEConfig.h"

#include <cstring>

namespace navi {

CNEConfig::CNEConfig() {
    static const char kVersion[] = "13-04-10-10-16-22331";
    static_assert(sizeof(kVersion) <= sizeof(m_szVersion), "version fits");
    std::memset(m_szVersion, 0, sizeof(m_szVersion));
    std::memcpy(m_szVersion, kVersion, sizeof(kVersion));
}

int CNEConfig::Load(const uint16_t*) {
    m_clMMConfig.LoadConfig();
    m_clMMConfig.CheckConfig();
    // Copied only after both LoadConfig and CheckConfig have run.
    m_clGLConfig.m_nInsMaxTime = m_clMMConfig.m_nInsCalcMaxTime;
    m_clGLConfig.m_nAveSpeedMaxTime = m_clMMConfig.m_nAveSpeedCalcMaxTime;
    m_clGLConfig.m_nProjLinkLimit = m_clMMConfig.m_nGpsCalcMaxJudgeLinkCnt;
    m_clGLConfig.m_fGPSPrecision = m_clMMConfig.m_fGPSPrecision;
    return 1;
}

}  // namespace navi
