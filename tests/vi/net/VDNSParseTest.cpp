// The DNS cache and the DNS thread's queue.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "NetTestSupport.h"
#include "vos/VDNSParse.h"

using namespace _tamsu_vi;

namespace {

tag_DomainParam Request(const char* host) {
    tag_DomainParam r;
    std::memset(&r, 0, sizeof r);
    std::strncpy(r.szDomain, host, sizeof r.szDomain - 1);
    r.nPort = htons(80);
    return r;
}

bool WaitCached(const char* host, int timeoutMs) {
    CVString name(host);
    unsigned int address = 0;
    return nettest::WaitUntil([&] { return CVDNSCache::Instance()->GetHostByName(name, address) != 0; }, timeoutMs);
}

}  // namespace

TEST(VDNSCache, StoresReplacesAndForgetsAddresses) {
    CVDNSParse::ExitInstance();
    CVDNSCache* cache = CVDNSCache::Instance();
    CVString host("cache.test"), empty;
    unsigned int address = 0;
    EXPECT_EQ(cache->GetHostByName(host, address), 0);
    EXPECT_EQ(cache->AddHostAndName(host, 0x0100007F), 1);
    EXPECT_EQ(cache->GetHostByName(host, address), 1);
    EXPECT_EQ(address, 0x0100007Fu);
    // A second resolution replaces the address.
    EXPECT_EQ(cache->AddHostAndName(host, 0x0200007F), 1);
    EXPECT_EQ(cache->GetHostByName(host, address), 1);
    EXPECT_EQ(address, 0x0200007Fu);
    // An empty name is neither stored nor found.
    EXPECT_EQ(cache->AddHostAndName(empty, 0x0100007F), 0);
    EXPECT_EQ(cache->GetHostByName(empty, address), 0);
    // Telling the parser to exit forgets every name.
    CVDNSParse::ExitInstance();
    EXPECT_EQ(cache->GetHostByName(host, address), 0);
}

TEST(VDNSParse, QueuedNamesAreResolvedOnceAndFailuresLeaveNoTrace) {
    nettest::ScopedResolver resolver;
    CVDNSParse::ExitInstance();
    CVDNSParse* parser = CVDNSParse::GetInstance();
    tag_DomainParam good = Request("queued.test");
    tag_DomainParam bad = Request("unknown.invalid");
    parser->AddDNSTask(good);
    parser->AddDNSTask(good);
    parser->AddDNSTask(bad);
    ASSERT_TRUE(WaitCached("queued.test", 5000));
    // A name already cached is not queued again.
    parser->AddDNSTask(good);
    // The thread takes requests in order: once a name queued after it is
    // cached, a second resolution of the first would already have happened.
    tag_DomainParam barrier = Request("barrier.test");
    parser->AddDNSTask(barrier);
    ASSERT_TRUE(WaitCached("barrier.test", 5000));
    EXPECT_EQ(resolver.CallsFor("queued.test"), 1);
    EXPECT_EQ(resolver.CallsFor("unknown.invalid"), 1);
    EXPECT_FALSE(WaitCached("unknown.invalid", 50));
    EXPECT_EQ(CVDNSParse::IsThreadRunning(), 1);
    CVDNSParse::ExitInstance();
    EXPECT_TRUE(nettest::WaitUntil([] { return CVDNSParse::IsThreadRunning() == 0; }, 5000));
    // A later request starts the thread again.
    parser = CVDNSParse::GetInstance();
    parser->AddDNSTask(good);
    EXPECT_TRUE(WaitCached("queued.test", 5000));
    EXPECT_EQ(resolver.CallsFor("queued.test"), 2);
}
