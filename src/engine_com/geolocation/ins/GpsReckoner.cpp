// Kinematic integration of sensor samples and the reckoner's handle interface.
#include "geolocation/ins/GpsReckoner.h"

#include <cmath>

#include "util/NMem.h"

namespace {

// The reckoner's degree conversions use this value of pi.
const double kPi = 3.1415926;
// Subtracted from the world vertical after rotation; only east and north are used afterwards.
const double kGravity = 9.80665;
// Used both as the origin height and as the up component when the position is read back.
const double kOriginHeight = 50.0;
// Values whose magnitude is below this are treated as zero for the filter seed and the azimuth
// offset.
const double kTiny = 1e-10;

double ToRadians(double degrees) { return degrees * kPi / 180.0; }

}  // namespace

// The matrices are allocated here; if any allocation fails, IsValid is false and GL_DR_Create
// deletes the object. m_bFirstSample is 1 so the first sample keeps kFirstStep as its step.
CGpsReckoner::CGpsReckoner()
    : m_state(alloc_matrix(4, 1)),
      m_dOriginLat(0),
      m_dOriginLon(0),
      m_dOriginHeight(0),
      m_adOriginXyz{0, 0, 0},
      m_fSpeed(0),
      m_fHeading(0),
      m_F(alloc_matrix(4, 4)),
      m_G(alloc_matrix(4, 4)),
      m_adFilteredAcc{0, 0, 0},
      m_fAzimuthOffset(0),
      m_fLastAzimuth(0),
      m_bFirstSample(1),
      m_fTimeStep(kFirstStep),
      m_unLastTick(0),
      m_bStarted(0),
      m_nDrift(0) {
    static const unsigned short kName[] = {'M', 'a', 'p', 'v', 'i', 'e', 'w', 'I', 'n',
                                           'f', 'o', 'M', 'u', 't', 'e', 'x', 0};
    m_mutex.Create(kName);
    // m_fTimeStep is already kFirstStep here, so F and G are built for a 0.02 s step.
    BuildTransition();
}

CGpsReckoner::~CGpsReckoner() {
    free_matrix(m_state);
    free_matrix(m_F);
    free_matrix(m_G);
}

// F advances each position by dt times its velocity (rows 0-1 east, 2-3 north). G adds 0.5*dt*dt
// of the acceleration to each position and dt of it to each velocity. For dt = 0.02, F[0][1] =
// 0.02, G[0][0] = 0.0002 and G[1][1] = 0.02.
void CGpsReckoner::BuildTransition() {
    if (!IsValid()) return;
    const double dt = m_fTimeStep;
    set_identity_matrix(m_F);
    m_F.data[0][1] = dt;
    m_F.data[2][3] = dt;
    // All sixteen arguments are doubles, which clears G before its diagonal is set.
    set_matrix(m_G, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    m_G.data[0][0] = 0.5 * dt * dt;
    m_G.data[2][2] = 0.5 * dt * dt;
    m_G.data[1][1] = dt;
    m_G.data[3][3] = dt;
}

int CGpsReckoner::TriggerPrecisionInfo(const navi::_NE_GPSPrecision_t&) {
    CNMutexGuard guard(m_mutex);
    m_nDrift = 0;
    return 1;
}

int CGpsReckoner::TriggerNemaInfo(const char*) {
    CNMutexGuard guard(m_mutex);
    m_nDrift = 0;
    return 1;
}

int CGpsReckoner::IsDrift(int*) { return m_nDrift; }

// Per sample: step from the tick gap, low-pass the acceleration, rotate it into world axes, drop
// gravity, then state = F*state + G*input, and finally speed and heading.
int CGpsReckoner::TriggerSensorInfo(const navi::_NE_Sensor_Info_t& sample) {
    CNMutexGuard guard(m_mutex);
    if (!IsValid()) return 1;
    if (m_bFirstSample) {
        m_bFirstSample = 0;
    } else if (sample.unTickCount != m_unLastTick) {
        // Ticks are milliseconds: 1000 then 1040 gives a 0.04 s step. The unsigned subtraction
        // keeps the gap right across a wrap of the counter. Equal ticks keep the previous step.
        m_fTimeStep = static_cast<float>(static_cast<double>(sample.unTickCount - m_unLastTick) / 1000.0);
        BuildTransition();
    }
    m_unLastTick = sample.unTickCount;

    const double acc[3] = {sample.dAccX, sample.dAccY, sample.dAccZ};
    // While all three filtered components are near zero (as constructed), the raw sample seeds the
    // filter. After that each sample moves it a tenth of the way, so 2 followed by a reading of 4
    // gives 0.9*2 + 0.1*4 = 2.2.
    if (std::fabs(m_adFilteredAcc[0]) < kTiny && std::fabs(m_adFilteredAcc[1]) < kTiny &&
        std::fabs(m_adFilteredAcc[2]) < kTiny) {
        for (int i = 0; i < 3; ++i) m_adFilteredAcc[i] = acc[i];
    } else {
        for (int i = 0; i < 3; ++i) m_adFilteredAcc[i] = 0.9 * m_adFilteredAcc[i] + 0.1 * acc[i];
    }

    Matrix rotation = alloc_matrix(3, 3);
    Matrix filtered = alloc_matrix(3, 1);
    Matrix world = alloc_matrix(3, 1);
    Matrix input = alloc_matrix(4, 1);
    Matrix moved = alloc_matrix(4, 1);
    Matrix pushed = alloc_matrix(4, 1);
    if (rotation.data != nullptr && filtered.data != nullptr && world.data != nullptr && input.data != nullptr &&
        moved.data != nullptr && pushed.data != nullptr) {
        // Pitch is negated before building the rotation.
        orentationToRotationMatrix(ToRadians(sample.dAzimuth), ToRadians(-sample.dPitch), ToRadians(sample.dRoll),
                                   rotation);
        set_matrix(filtered, m_adFilteredAcc[0], m_adFilteredAcc[1], m_adFilteredAcc[2]);
        multiply_matrix(rotation, filtered, world);
        world.data[2][0] -= kGravity;
        const double east = world.data[0][0];
        const double north = world.data[1][0];
        // The same east value goes to the position and velocity rows because G is diagonal: G
        // scales it by 0.5*dt*dt for position and dt for velocity, and likewise for north.
        set_matrix(input, east, east, north, north);
        multiply_matrix(m_F, m_state, moved);
        multiply_matrix(m_G, input, pushed);
        // The two products go into temporaries first, so the sum can overwrite m_state only after
        // both have read the old state.
        add_matrix(moved, pushed, m_state);

        const double ve = m_state.data[1][0];
        const double vn = m_state.data[3][0];
        m_fSpeed = static_cast<float>(std::sqrt(ve * ve + vn * vn));
        m_fLastAzimuth = static_cast<float>(sample.dAzimuth);
        m_fHeading = static_cast<float>(ToRadians(sample.dAzimuth + m_fAzimuthOffset));
        // Once an azimuth offset exists, the velocity is re-pointed along the corrected heading
        // with the same speed. For speed 10 and heading pi/2 this gives east 10 and north 0.
        if (std::fabs(m_fAzimuthOffset) > kTiny) {
            m_state.data[1][0] = m_fSpeed * std::sin(m_fHeading);
            m_state.data[3][0] = m_fSpeed * std::cos(m_fHeading);
        }
    }
    // If an allocation failed, this sample changed only the time step and the filter.
    free_matrix(rotation);
    free_matrix(filtered);
    free_matrix(world);
    free_matrix(input);
    free_matrix(moved);
    free_matrix(pushed);
    return 1;
}

// stPos.y is the latitude and stPos.x the longitude, both in degrees. The azimuth offset is the
// restart angle minus the last sensor azimuth: angle 90 after azimuth 80 gives offset 10, so a
// later azimuth of 85 yields heading 95 degrees.
int CGpsReckoner::ReStartWithPos(const _GL_DR_Pos_t& pos) {
    CNMutexGuard guard(m_mutex);
    m_bStarted = 1;
    m_dOriginLat = ToRadians(pos.stPos.y);
    m_dOriginLon = ToRadians(pos.stPos.x);
    m_dOriginHeight = kOriginHeight;
    m_fSpeed = pos.fSpeed;
    m_fHeading = static_cast<float>(ToRadians(pos.fAngle));
    // Before any sample there is no sensor azimuth to align.
    m_fAzimuthOffset = m_bFirstSample ? 0.0f : pos.fAngle - m_fLastAzimuth;
    const double llh[3] = {m_dOriginLat, m_dOriginLon, m_dOriginHeight};
    // The origin's earth-centred coordinates are computed once per restart for
    // GetCurrentReckonPos.
    llh2xyz(llh, m_adOriginXyz);
    if (IsValid()) {
        // Position goes back to the origin and the speed is split into east = speed*sin(heading)
        // and north = speed*cos(heading), with heading measured clockwise from north.
        set_matrix(m_state, 0.0, m_fSpeed * std::sin(m_fHeading), 0.0, m_fSpeed * std::cos(m_fHeading));
    }
    m_adFilteredAcc[0] = 0;
    return 1;
}

int CGpsReckoner::GetCurrentReckonPos(_GL_DR_Pos_t* pos) {
    CNMutexGuard guard(m_mutex);
    if (!m_bStarted || pos == nullptr || !IsValid()) return 0;
    const double enu[3] = {m_state.data[0][0], m_state.data[2][0], kOriginHeight};
    const double originLlh[3] = {m_dOriginLat, m_dOriginLon, m_dOriginHeight};
    double xyz[3];
    double llh[3] = {m_dOriginLat, m_dOriginLon, m_dOriginHeight};
    // The state's east and north become earth-centred coordinates, then latitude and longitude; if
    // the conversion fails, the origin is reported.
    if (enu2xyz_orixyz_orillh(enu, m_adOriginXyz, originLlh, xyz)) {
        xyz2llh(xyz, llh);
    }
    float speed = m_fSpeed;
    if (llh[0] < 0) {
        llh[0] = m_dOriginLat;
        llh[1] = m_dOriginLon;
        speed = 0;
    }
    // A single turn is added or removed, so -0.1 becomes 2*kPi - 0.1.
    double heading = m_fHeading;
    if (heading < 0) {
        heading += 2 * kPi;
    } else if (heading >= 2 * kPi) {
        heading -= 2 * kPi;
    }
    pos->stPos.x = llh[1] * 180.0 / kPi;
    pos->stPos.y = llh[0] * 180.0 / kPi;
    pos->fAngle = static_cast<float>(heading * 180.0 / kPi);
    pos->fSpeed = speed;
    return 1;
}

// The object is created through NNew; one whose matrices could not be allocated is deleted, and
// null is returned.
GL_DR_Handle GL_DR_Create() {
    CGpsReckoner* reckoner = NNew<CGpsReckoner>(1, __FILE__, __LINE__);
    if (reckoner != nullptr && !reckoner->IsValid()) {
        NDelete(reckoner);
        return nullptr;
    }
    return reckoner;
}

// The handle must come from GL_DR_Create and must not be used after this call.
int GL_DR_Release(GL_DR_Handle handle) {
    if (handle == nullptr) return 0;
    NDelete(static_cast<CGpsReckoner*>(handle));
    return 1;
}

int GL_DR_TriggerGPSPrecisionInfo(GL_DR_Handle handle, const navi::_NE_GPSPrecision_t& precision) {
    return handle == nullptr ? 0 : static_cast<CGpsReckoner*>(handle)->TriggerPrecisionInfo(precision);
}

int GL_DR_TriggerGPSNemaInfo(GL_DR_Handle handle, const char* text) {
    return handle == nullptr ? 0 : static_cast<CGpsReckoner*>(handle)->TriggerNemaInfo(text);
}

int GL_DR_TriggerSensorInfo(GL_DR_Handle handle, const navi::_NE_Sensor_Info_t& sample) {
    return handle == nullptr ? 0 : static_cast<CGpsReckoner*>(handle)->TriggerSensorInfo(sample);
}

int GL_DR_IsDrift(GL_DR_Handle handle, int* driftType) {
    return handle == nullptr ? 0 : static_cast<CGpsReckoner*>(handle)->IsDrift(driftType);
}

int GL_DR_ReStart(GL_DR_Handle handle, const _GL_DR_Pos_t& pos) {
    return handle == nullptr ? 0 : static_cast<CGpsReckoner*>(handle)->ReStartWithPos(pos);
}

int GL_DR_GetReckonPos(GL_DR_Handle handle, _GL_DR_Pos_t* pos) {
    return handle == nullptr ? 0 : static_cast<CGpsReckoner*>(handle)->GetCurrentReckonPos(pos);
}
