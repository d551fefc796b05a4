// Engine messages as the application receives them: the bridge's message
// observer hands each delivered message to the Java AppEngine.despatchMessage,
// whose record a test reads here. Queued messages are delivered with
// com.tamsu.vi.VMsg.pumpOne on the test's own thread, so the observers run on
// a Java thread as on the phone.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_DESPATCHEDMESSAGES_H
#define VI_TESTS_SUPPORT_MAPENGINE_DESPATCHEDMESSAGES_H

#include <vector>

#include "PostedMessages.h"

namespace vitest {

class DespatchedMessages {
public:
    // Empties the message queue and the AppEngine record.
    DespatchedMessages();
    // Empties both again.
    ~DespatchedMessages();
    DespatchedMessages(const DespatchedMessages&) = delete;
    DespatchedMessages& operator=(const DespatchedMessages&) = delete;

    // Delivers queued messages until AppEngine recorded one and takes the
    // oldest record; false when none came within timeoutMs.
    bool Next(PostedMessage& out, long timeoutMs);
    // Takes every record that arrives within quietMs of the last one.
    std::vector<PostedMessage> Drain(long quietMs);

    // Records not yet taken.
    static int Size();
    // Empties the message queue and the AppEngine record.
    static void Clear();
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_DESPATCHEDMESSAGES_H
