// A scripted long-link server on 127.0.0.1 for the long-link tests (and the
// usage-log uploader's).
//
// It reads the frames every connection sends with its own frame reader
// (vitest::longlink::Frame, written from the frame table, not from the
// engine), records each with the number of its connection, and answers from
// a script: any frame with any status and payload, raw bytes cut anywhere or
// several frames at once, or nothing. It can close connections, stop, and
// listen again on the same port.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_LONGLINKSERVER_H
#define VI_TESTS_SUPPORT_MAPENGINE_LONGLINKSERVER_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"

namespace vitest {
namespace longlink {

// One frame as the wire carries it.
struct Frame {
    int type = 0;
    int module = 0;     // types 5 to 12
    int requestId = 0;  // types 5 to 12
    int status = 0;     // types 6, 7, 8, 10, 11, 12
    std::string payload;
    int connection = 0;  // set by the server: 1-based connection number

    // Header length by type; 0 for a type outside 1 to 12.
    static int HeadLength(int type);
    // The frame's bytes (header fields the type lacks are left out).
    std::string Write() const;
    // Takes the first complete frame off buffer: 1 read, 0 incomplete, -1
    // malformed.
    static int Read(std::string& buffer, Frame& out);
};

}  // namespace longlink

class LongLinkServer : public LoopbackListener {
public:
    // Called on the connection's thread for every frame received; the script
    // answers through Send / SendFrame.
    using Script = std::function<void(LongLinkServer& server, const longlink::Frame& frame)>;

    LongLinkServer();
    ~LongLinkServer();
    LongLinkServer(const LongLinkServer&) = delete;
    LongLinkServer& operator=(const LongLinkServer&) = delete;

    // Listens on 127.0.0.1, port 0 or the given one (to come back after Stop).
    bool Start(uint16_t port = 0);
    // Stops listening and closes every connection.
    void Stop();
    void SetScript(Script script);
    // Raw bytes on connection (0: the latest); false when it is closed.
    bool Send(int connection, const std::string& bytes);
    bool SendFrame(int connection, const longlink::Frame& frame) { return Send(connection, frame.Write()); }
    // Every frame received so far, in order.
    std::vector<longlink::Frame> Frames() const;
    // Waits until pred holds for the frames received; false after timeoutMs.
    bool WaitFrames(const std::function<bool(const std::vector<longlink::Frame>&)>& pred, int timeoutMs) const;
    // Connections closed by the peer (or by the server) so far.
    int ClosedCount() const;
    bool WaitClosed(int n, int timeoutMs) const;
    // Closes one connection (0: the latest).
    void Close(int connection);

private:
    void Serve(int fd, int connection);

    Script script_;
    std::vector<std::thread> workers_;
    std::map<int, int> fds_;  // connection number -> fd while open
    int latest_ = 0;
    std::vector<longlink::Frame> frames_;
    int closed_ = 0;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_LONGLINKSERVER_H
