// The generic shader calls: a table from kind numbers to modules.
#include "QelvShaders.h"

#include "QelvGouraudShaders.h"
#include "QelvSkinningShaders.h"
#include "QelvTextureShaders.h"

namespace {

// Each entry fills QelvShaderModuleOps positionally as create, release, setAlphaThreshold,
// getAlphaThreshold, so the four functions of every module must be listed in that order.
const QelvShaderModuleOps kTexture = {&QelvTextureShader_CreateProgram, &QelvTextureShader_Release,
                                      &QelvTextureShader_SetAlphaThreshold, &QelvTextureShader_GetAlphaThreshold};
const QelvShaderModuleOps kTextureNoAlpha = {&QelvTextureNoAlphaShader_CreateProgram, &QelvTextureNoAlphaShader_Release,
                                             &QelvTextureNoAlphaShader_SetAlphaThreshold,
                                             &QelvTextureNoAlphaShader_GetAlphaThreshold};
const QelvShaderModuleOps kUVDisplacement = {&QelvUVDisplacementShader_CreateProgram, &QelvUVDisplacementShader_Release,
                                             &QelvUVDisplacementShader_SetAlphaThreshold,
                                             &QelvUVDisplacementShader_GetAlphaThreshold};
const QelvShaderModuleOps kSkinningTexture = {
    &QelvSkinningTextureShader_CreateProgram, &QelvSkinningTextureShader_Release,
    &QelvSkinningTextureShader_SetAlphaThreshold, &QelvSkinningTextureShader_GetAlphaThreshold};
const QelvShaderModuleOps kSkinningGouraud = {
    &QelvSkinningGouraudShader_CreateProgram, &QelvSkinningGouraudShader_Release,
    &QelvSkinningGouraudShader_SetAlphaThreshold, &QelvSkinningGouraudShader_GetAlphaThreshold};
const QelvShaderModuleOps kSkinningGouraudNormalMap = {
    &QelvSkinningGouraudNormalMapShader_CreateProgram, &QelvSkinningGouraudNormalMapShader_Release,
    &QelvSkinningGouraudNormalMapShader_SetAlphaThreshold, &QelvSkinningGouraudNormalMapShader_GetAlphaThreshold};
const QelvShaderModuleOps kSkinningGouraudSpecular = {
    &QelvSkinningGouraudSpecularShader_CreateProgram, &QelvSkinningGouraudSpecularShader_Release,
    &QelvSkinningGouraudSpecularShader_SetAlphaThreshold, &QelvSkinningGouraudSpecularShader_GetAlphaThreshold};
const QelvShaderModuleOps kSkinningTextureNoAlpha = {
    &QelvSkinningTextureNoAlphaShader_CreateProgram, &QelvSkinningTextureNoAlphaShader_Release,
    &QelvSkinningTextureNoAlphaShader_SetAlphaThreshold, &QelvSkinningTextureNoAlphaShader_GetAlphaThreshold};

// The kind whose module reads and writes a displacement.
constexpr uint32_t kUVDisplacementKind = 3;

}  // namespace

extern "C" {

// Kinds 4, 5, 6 and 15, as well as 0 and anything above 17, fall through to nullptr. Every generic
// call below treats that as "no module" and does nothing.
const QelvShaderModuleOps* QelvShaders_ModuleOf(uint32_t kind) {
    switch (kind) {
        case 1:
            return &kTexture;
        case 2:
            return &kTextureNoAlpha;
        case 3:
            return &kUVDisplacement;
        case 11:
            return &kSkinningTexture;
        case 12:
            return &kSkinningGouraud;
        case 13:
            return &kSkinningGouraudNormalMap;
        case 14:
            return &kSkinningGouraudSpecular;
        case 16:
            return &kSkinningTextureNoAlpha;
        case 7:
        case 8:
        case 9:
        case 10:
        case 17:
            // This family's kinds are resolved by the Gouraud table, and this function returns its
            // answer unchanged.
            return QelvGouraudShaders_ModuleOf(kind);
        default:
            return nullptr;
    }
}

// For a kind without a module this returns NULL without allocating. Otherwise the result is
// whatever the module's create gives back.
QelvShaderModuleProgram* QelvShaders_CreateShaderProgram(uint32_t kind) {
    const QelvShaderModuleOps* ops = QelvShaders_ModuleOf(kind);
    return ops ? ops->create() : nullptr;
}

void QelvShaders_ReleaseShaderProgram(QelvShaderModuleProgram* record, uint32_t kind) {
    const QelvShaderModuleOps* ops = QelvShaders_ModuleOf(kind);
    if (!record || !ops) return;
    // The module's release receives the address of this local copy. Whatever it writes through
    // that address lands in copy, so the caller's pointer keeps its old value and must not be used
    // afterwards.
    QelvShaderModuleProgram* copy = record;
    ops->release(&copy);
}

void QelvShaders_SetShaderAlphaThreshold(QelvShaderModuleProgram* record, uint32_t kind, float threshold) {
    const QelvShaderModuleOps* ops = QelvShaders_ModuleOf(kind);
    // The threshold is forwarded only when both the record and the module exist. The kind must be
    // the one that made the record, because the module casts the record to its own layout.
    if (record && ops) ops->setAlphaThreshold(record, threshold);
}

float QelvShaders_GetShaderAlphaThreshold(QelvShaderModuleProgram* record, uint32_t kind) {
    const QelvShaderModuleOps* ops = QelvShaders_ModuleOf(kind);
    // The 0.0f fallback cannot be told apart from a record whose stored threshold is really 0.
    return record && ops ? ops->getAlphaThreshold(record) : 0.0f;
}

void QelvShaders_SetShaderUVDisplacement(QelvShaderModuleProgram* record, uint32_t kind, float u, float v) {
    // Only kind 3 is accepted, compared directly rather than through the table. Only that module's
    // record holds a displacement, so records of other kinds are left alone.
    if (record && kind == kUVDisplacementKind) QelvUVDisplacementShader_SetDisplacement(record, u, v);
}

void QelvShaders_GetShaderUVDisplacement(QelvShaderModuleProgram* record, uint32_t kind, float* u, float* v) {
    // Both outputs must be non-null. If either is null, neither is written.
    if (record && kind == kUVDisplacementKind && u && v) QelvUVDisplacementShader_GetDisplacement(record, u, v);
}

}  // extern "C"
