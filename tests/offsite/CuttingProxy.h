// A TCP proxy on 127.0.0.1 in front of the test store that the test controls: it cuts connections that carry
// more than a given number of bytes towards the store (a line that drops in the middle of an upload), and it
// can hold the bytes back to a slow line's pace.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

namespace ma::test {

class CuttingProxy {
  public:
    explicit CuttingProxy(int upstreamPort);
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    int port() const { return port_; }

    // A connection is cut (both ways, with a reset) once it has carried this many bytes towards the store;
    // 0: none is. Only the next `cutsLeft` connections that get so far are cut (-1: every one).
    std::atomic<std::int64_t> cutAfter{0};
    std::atomic<int> cutsLeft{-1};
    // Bytes a millisecond towards the store; 0: as fast as it goes.
    std::atomic<int> bytesPerMs{0};

    std::atomic<std::int64_t> forwarded{0};  // bytes towards the store, all connections
    std::atomic<int> cuts{0};

  private:
    void acceptLoop();
    void serve(int client);

    int listener_ = -1;
    int port_ = 0;
    int upstreamPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<std::thread> connections_;
};

}  // namespace ma::test
