// Key-frame float animation: linear interpolation between keys, loops, and
// an end value chosen by the end mode.
#include "QelvFloatAnimation.h"

#include <cmath>
#include <cstring>

namespace {

// Clamps the value count to the 16 slots of currentValues and nextValues, so every copy and
// interpolation loop stays inside those arrays even when a sequence declares more values.
uint32_t valueCountOf(const QelvFloatKeyFrameSequence* s) {
    return s->valueCount < QELV_FLOAT_ANIMATION_MAX_VALUES ? s->valueCount : QELV_FLOAT_ANIMATION_MAX_VALUES;
}

// Rows are 1 + valueCount floats wide, using the unclamped count. For example, with valueCount 3
// each row holds 4 floats, so key 2 starts at float 8; its time is row[0] and its values follow.
const float* keyRow(const QelvFloatKeyFrameSequence* s, uint32_t key) {
    return s->keys + static_cast<size_t>(key) * (1u + s->valueCount);
}

// Output values may sit stride bytes apart inside a caller's record, so each float is copied
// byte-wise to its own offset. A null output writes nothing.
void writeValues(QelvFloatAnimation* an, const float* values) {
    const QelvFloatKeyFrameSequence* s = an->sequence;
    uint8_t* out = static_cast<uint8_t*>(an->output);
    if (!out) return;
    for (uint32_t i = 0; i < valueCountOf(s); ++i)
        std::memcpy(out + static_cast<size_t>(i) * s->stride, &values[i], sizeof(float));
}

// Loads the times and values of the current and next keys into the record.
void loadKeys(QelvFloatAnimation* an) {
    const QelvFloatKeyFrameSequence* s = an->sequence;
    const float* current = keyRow(s, an->currentKey);
    const float* next = keyRow(s, an->nextKey);
    an->currentTime = current[0];
    an->nextTime = next[0];
    std::memcpy(an->currentValues, current + 1, valueCountOf(s) * sizeof(float));
    std::memcpy(an->nextValues, next + 1, valueCountOf(s) * sizeof(float));
}

// The end values: the last key's with end mode 2, otherwise the first key's.
void writeEndValues(QelvFloatAnimation* an) {
    const QelvFloatKeyFrameSequence* s = an->sequence;
    uint32_t key = an->endMode == 2 ? s->keyCount - 1 : 0;
    writeValues(an, keyRow(s, key) + 1);
}

// Reset and Animate touch the key rows only when this holds: a sequence, a key pointer and at
// least one key.
bool usable(const QelvFloatAnimation* an) {
    return an && an->sequence && an->sequence->keys && an->sequence->keyCount > 0;
}

}  // namespace

extern "C" {

// Stores the fields without checking or copying them; the keys array is referenced, so it must
// outlive every animation using this sequence.
int QelvFloatKeyFrameSequence_Setup(QelvFloatKeyFrameSequence* sequence, uint32_t keyCount, uint32_t valueCount,
                                    uint32_t stride, const float* keys) {
    if (!sequence) return -1;
    sequence->keyCount = keyCount;
    sequence->valueCount = valueCount;
    sequence->stride = stride;
    sequence->keys = keys;
    return 0;
}

// Clearing the record also leaves endMode at 0, so the end values come from the first key unless
// the caller sets endMode to 2 after Setup.
int QelvFloatAnimation_Setup(QelvFloatAnimation* animation, void* output, const QelvFloatKeyFrameSequence* sequence,
                             uint32_t argument, uint32_t loopCount) {
    if (!animation) return -1;
    std::memset(animation, 0, sizeof(*animation));
    animation->output = output;
    animation->sequence = sequence;
    animation->argument = argument;
    animation->loopCount = loopCount;
    return QelvFloatAnimation_Reset(animation);
}

// Rewinds to the first segment with all loops pending and leaves the state stopped, so Animate
// does nothing until Start. It loads the keys but writes no output.
int QelvFloatAnimation_Reset(QelvFloatAnimation* animation) {
    if (!animation) return -1;
    animation->currentKey = 0;
    animation->nextKey = 1;
    animation->elapsed = 0.0f;
    animation->loopsRemaining = animation->loopCount;
    animation->state = QELV_FLOAT_ANIMATION_STOPPED;
    if (usable(animation)) {
        // A single key is its own next key.
        if (animation->sequence->keyCount < 2) animation->nextKey = 0;
        loadKeys(animation);
    }
    return 0;
}

// Only a non-null record is changed; the answer is 1 either way.
int QelvFloatAnimation_Start(QelvFloatAnimation* animation) {
    if (animation) animation->state = QELV_FLOAT_ANIMATION_RUNNING;
    return 1;
}

// Answers the current state without writing anything when the record is not running or its
// sequence is not usable.
int QelvFloatAnimation_Animate(QelvFloatAnimation* animation, float dt) {
    if (!animation) return QELV_FLOAT_ANIMATION_STOPPED;
    QelvFloatAnimation* an = animation;
    if (an->state != QELV_FLOAT_ANIMATION_RUNNING) return an->state;
    if (!usable(an)) return an->state;
    const QelvFloatKeyFrameSequence* s = an->sequence;
    const uint32_t keyCount = s->keyCount;
    const float lastTime = keyRow(s, keyCount - 1)[0];

    // A sequence that spans no time cannot advance (and carrying an
    // overshoot over it would never end): it holds its end values.
    if (keyCount < 2 || !(lastTime > 0.0f)) {
        // The held case still spends no loops; it stops only when exactly one loop remains.
        writeEndValues(an);
        if (an->loopsRemaining == 1) an->state = QELV_FLOAT_ANIMATION_STOPPED;
        return an->state;
    }

    // Scans forward from the key after the current one to the first key whose time is not passed
    // by elapsed + dt. For keys at 0, 1 and 2 with elapsed 0.5 and dt 0.8, t is 1.3: key 1 is
    // passed and key 2 is not, so the segment is keys 1 to 2.
    uint32_t n = an->currentKey + 1;
    for (;;) {
        if (n >= keyCount) {
            if (an->loopsRemaining == 1) {
                an->state = QELV_FLOAT_ANIMATION_STOPPED;
                writeEndValues(an);
                return QELV_FLOAT_ANIMATION_STOPPED;
            }
            // With loopCount 0, loopsRemaining stays 0, never reaches 1, and the animation never
            // stops.
            if (an->loopCount != 0) an->loopsRemaining--;
            // Carry the overshoot into the next pass.
            float over = dt + an->elapsed - lastTime;
            an->elapsed = 0.0f;
            n = 1;
            // For example, with lastTime 2, elapsed 1.5 and dt 5 looping for ever, over is 4.5;
            // fmod leaves 0.5, so the scan restarts at key 1 with dt 0.5.
            if (!(over < lastTime)) {
                // Whole passes inside one step are skipped at once rather than
                // walked key by key (a huge or infinite step would never end).
                double passes = std::isfinite(over) ? std::floor(static_cast<double>(over) / lastTime) : INFINITY;
                if (an->loopCount == 0) {
                    over = std::isfinite(over) ? std::fmod(over, lastTime) : 0.0f;
                } else if (passes >= an->loopsRemaining) {
                    an->state = QELV_FLOAT_ANIMATION_STOPPED;
                    writeEndValues(an);
                    return QELV_FLOAT_ANIMATION_STOPPED;
                } else {
                    // Passes are counted against the remaining loops: with 5 remaining and over
                    // 4.5 over lastTime 2, two passes are dropped, leaving 3 and an overshoot of
                    // 0.5.
                    an->loopsRemaining -= static_cast<uint32_t>(passes);
                    over = static_cast<float>(over - passes * lastTime);
                }
            }
            dt = over;
            continue;
        }
        // Strictly greater: a time equal to a key's time stays on the segment ending at that key.
        if (dt + an->elapsed - keyRow(s, n)[0] > 0.0f) {
            ++n;
            continue;
        }
        break;
    }

    an->currentKey = n - 1;
    an->nextKey = n;
    loadKeys(an);
    float t = dt + an->elapsed;
    uint8_t* out = static_cast<uint8_t*>(an->output);
    float span = an->nextTime - an->currentTime;
    for (uint32_t i = 0; i < valueCountOf(s) && out; ++i) {
        float a = an->currentValues[i], b = an->nextValues[i];
        // Linear blend by the fraction of the segment covered. In the 1.3 example above, the
        // fraction is (1.3 - 1) / (2 - 1) = 0.3 of the way from key 1's values to key 2's.
        float value = a + (b - a) * (t - an->currentTime) / span;
        std::memcpy(out + static_cast<size_t>(i) * s->stride, &value, sizeof(float));
    }
    // Elapsed accumulates within the current pass; the wrap path above resets it to 0 before the
    // carried overshoot is added.
    an->elapsed += dt;
    return an->state;
}

}  // extern "C"
