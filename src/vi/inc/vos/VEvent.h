// Counting event of the base layer: SetEvent adds one signal, Wait takes one
// (auto-reset) or leaves it (manual reset). Used by the engine's worker threads
// to sleep until there is work or a time-out passes.
#ifndef VI_VOS_VEVENT_H
#define VI_VOS_VEVENT_H

#include <cstdint>

namespace _tamsu_vi {

// The event block: a counted block (count word 1) holding the signal counter
// and the manual-reset flag; the event points at the counter.
struct tagVEventBlock {
    int32_t counter;
    int32_t manualReset;
};

class CVEvent {
public:
    CVEvent();
    virtual ~CVEvent();

    CVEvent(const CVEvent&) = delete;
    CVEvent& operator=(const CVEvent&) = delete;

    // Replaces any existing block by a new one with no signal. Answers 1 (0 only
    // when the block cannot be allocated). The name is ignored.
    int CreateEvent(int manualReset = 0, const unsigned short* name = nullptr);
    // Adds one signal. 0 without a block.
    int SetEvent();
    // Discards all signals. 0 without a block.
    int ResetEvent();
    // Waits for a signal at most timeoutMs milliseconds (0xFFFFFFFF: no limit).
    // Answers 1 when signalled (an auto-reset event consumes one signal), 0 on
    // time-out; without a block 1 at once.
    int Wait(unsigned int timeoutMs = 0xFFFFFFFF);
    // Frees the block. 0 without a block.
    int CloseEvent();
    // The block pointer; null before CreateEvent.
    void* GetHandle() const;

private:
    tagVEventBlock* m_pBlock;  // counted block, null before CreateEvent
};

}  // namespace _tamsu_vi

#endif  // VI_VOS_VEVENT_H
