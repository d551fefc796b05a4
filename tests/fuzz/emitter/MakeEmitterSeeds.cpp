// Writes the emitter fuzz seeds: the default emitter, and one with several
// colours, looping texture sets, endless particles and jitter, as the
// engine writes them.
#include <string>

#include "QelvParticle.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    QelvParticleEmitter* e = QelvParticleEmitter_Create();
    if (!e) return 1;
    int failures = QelvParticleEmitter_WriteToBinFile(e, (dir + "/default.bin").c_str()) != 0;

    e->emitTime = 1.5f;
    e->rateMin = 2.0f;
    e->rateMax = 3.5f;
    e->lifeMin = -1.0f;
    e->colorCount = 3;
    e->colors[1][0] = 0.5f;
    e->colors[2][2] = 0.25f;
    e->textureSetCount = 2;
    e->textureSets[0].frameCount = 3;
    e->textureSets[0].frameTime = 0.1f;
    e->textureSets[0].loop = 1;
    e->textureSets[1].frameCount = 10;
    e->textureSets[1].frameTime = 0.05f;
    e->positionJitter[0] = 2.0f;
    e->rotationMax[2] = 90.0f;
    e->spinAccelMax[1] = 3.0f;
    e->scaleFactor = 0.99f;
    failures += QelvParticleEmitter_WriteToBinFile(e, (dir + "/looping.bin").c_str()) != 0;
    QelvParticleEmitter_Release(e);
    return failures;
}
