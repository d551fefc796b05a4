// Messages that engine code posts through com.tamsu.vi.VMsg, as a JVM test
// sees them: the base layer is started with the test's VM (libvivos loaded
// through Java, the VM handed to JVMContainer), and the (id, wParam, lParam)
// triples are read from the Java queue in posting order, with a time-out.
//
// The queue helpers are static so that tests of the base layer's bridges,
// which start and stop the layer themselves, use the same ones.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_POSTEDMESSAGES_H
#define VI_TESTS_SUPPORT_MAPENGINE_POSTEDMESSAGES_H

#include <vector>

namespace vitest {

// One posted message.
struct PostedMessage {
    int id;
    int wParam;
    int lParam;
    bool operator==(const PostedMessage& o) const { return id == o.id && wParam == o.wParam && lParam == o.lParam; }
};

class PostedMessages {
public:
    // Starts the base layer's messages (CVVos::GlobalInit) and empties the
    // queue; Started() tells whether that worked.
    PostedMessages();
    // Empties the queue and balances the start.
    ~PostedMessages();
    PostedMessages(const PostedMessages&) = delete;
    PostedMessages& operator=(const PostedMessages&) = delete;

    bool Started() const { return m_started; }
    // Takes the oldest message, waiting up to timeoutMs; false when none came.
    bool Next(PostedMessage& out, long timeoutMs);
    // Takes every message that arrives within timeoutMs of the last one.
    std::vector<PostedMessage> Drain(long quietMs);

    // Loads libvivos through Java and hands the VM to JVMContainer, once;
    // false when either fails.
    static bool AttachVm();
    // The oldest queued message as {id, wParam, lParam}, left queued; empty
    // when the queue is empty.
    static std::vector<int> Peek();
    // Takes the oldest message without delivering it; empty after timeoutMs.
    static std::vector<int> Poll(long timeoutMs);
    // Delivers the oldest message to the natives on the calling thread; false
    // after timeoutMs.
    static bool PumpOne(long timeoutMs);
    static int Size();
    static void Clear();

private:
    bool m_started;  // GlobalInit succeeded and must be balanced
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_POSTEDMESSAGES_H
