// Thread start for the map engine. Threads are detached: nothing ever waits
// for one to end, so their resources are reclaimed when they return.
#include "vos/VThread.h"

#include <cstdlib>

#include "vos/VAllocFault.h"
#include "vos/VMem.h"

namespace _tamsu_vi {

namespace {

// What the new thread needs to call the engine's entry function.
struct ThreadStart {
    unsigned long (*entry)(void*);
    void* argument;
};

void* ThreadTrampoline(void* p) {
    ThreadStart start = *static_cast<ThreadStart*>(p);
    std::free(p);
    start.entry(start.argument);
    return nullptr;
}

void FreeBlock(tagVThreadBlock* block) {
    pthread_attr_destroy(&block->attr);
    VFreeCountedBlock(block);
}

}  // namespace

CVThread::CVThread() : m_pBlock(nullptr), m_nReserved(0) {}

CVThread::~CVThread() { TerminateThread(0); }

int CVThread::CreateThread(unsigned long (*entry)(void*), void* argument, EThreadCreateStatus /*status*/) {
    if (m_pBlock != nullptr || entry == nullptr) return 0;
    void* data = VAllocCountedBlock(sizeof(tagVThreadBlock), 1, __FILE__, __LINE__);
    if (data == nullptr) return 0;
    tagVThreadBlock* block = static_cast<tagVThreadBlock*>(data);
    pthread_attr_init(&block->attr);
    ThreadStart* start = static_cast<ThreadStart*>(VFaultMalloc(sizeof(ThreadStart)));
    if (start == nullptr) {
        FreeBlock(block);
        return 0;
    }
    start->entry = entry;
    start->argument = argument;
    if (pthread_create(&block->thread, nullptr, ThreadTrampoline, start) != 0) {
        std::free(start);
        FreeBlock(block);
        return 0;
    }
    pthread_detach(block->thread);
    m_pBlock = block;
    return 1;
}

int CVThread::TerminateThread(unsigned long /*exitCode*/) {
    if (m_pBlock == nullptr) return 0;
    FreeBlock(m_pBlock);
    m_pBlock = nullptr;
    return 1;
}

int CVThread::SetThreadPriority(int /*priority*/) { return 0; }

int CVThread::GetThreadPriority() { return 1; }

void* CVThread::GetHandle() const { return m_pBlock; }

}  // namespace _tamsu_vi
