// The component pattern of the online services over a test component and a
// test singleton: factory steps, QueryInterface, counting, destruction and
// the singleton's renewal.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/VComServer.h"
#include "services/VComponent.h"
#include "services/search/PoiSearchInterface.h"
#include "services/search/RoutePlanSearchInterface.h"
#include "vos/VAllocFault.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using _tamsu_vi::VAllocFault;

namespace {

// The destructor is protected, so no caller can delete through the interface and objects end only
// through Release; Ping's overrides return 7 or 8, which tells the tests which class answered.
class ITestInterface : public IVInterface {
public:
    virtual int Ping() { return 0; }

protected:
    ~ITestInterface() = default;
};

// Shared by every test; each test that reads it resets it first.
struct Counters {
    int beforeDestroy = 0;
    int destroyed = 0;
};
Counters g_counters;

// Counts references through the CRTP base; BeforeDestroy is the hook that the last Release runs.
class CTestComponent final : public CVComponent<CTestComponent, ITestInterface> {
public:
    // The only interface id the factory and QueryInterface accept; the singleton's id is the
    // foreign id used against it.
    static const char kInterfaceId[];
    ~CTestComponent() { ++g_counters.destroyed; }
    // As a sub-search runs UnInit before it is destroyed.
    void BeforeDestroy() { ++g_counters.beforeDestroy; }
    int Ping() override { return 7; }
};
const char CTestComponent::kInterfaceId[] = "vitest_component_control";

// Has no BeforeDestroy, so its destruction leaves beforeDestroy at 0.
class CTestSingleton final : public CVSingletonComponent<CTestSingleton, ITestInterface> {
public:
    static const char kInterfaceId[];
    ~CTestSingleton() { ++g_counters.destroyed; }
    int Ping() override { return 8; }
};
const char CTestSingleton::kInterfaceId[] = "vitest_singleton_control";

// Each case uses the other class's id as its foreign id, so every refusal is tested against an id
// that another class does serve.
struct FactoryCase {
    const char* name;
    VComFactoryFunc factory;
    const char* ownIid;
    const char* foreignIid;
    int pingAnswer;
};

const FactoryCase kFactories[] = {
    {"component", CTestComponent::CreateInstance, CTestComponent::kInterfaceId, CTestSingleton::kInterfaceId, 7},
    {"singleton", CTestSingleton::CreateInstance, CTestSingleton::kInterfaceId, CTestComponent::kInterfaceId, 8},
};

// Allocations made by f on this thread.
uint32_t AllocationsOf(const std::function<void()>& f) {
    // The count read after Disarm covers only the calls made by f.
    VAllocFault::Arm(0);
    f();
    VAllocFault::Disarm();
    return VAllocFault::Count();
}

TEST(ServiceComponentTest, FactoriesRefuseWhatTheyDoNotServeAndAllocateNothing) {
    for (const FactoryCase& c : kFactories) {
        SCOPED_TRACE(c.name);
        VHRESULT result = 0;
        const CVString own(c.ownIid);
        const CVString foreign(c.foreignIid);
        // A null out pointer is refused even for the factory's own id, and without allocating
        // anything.
        EXPECT_EQ(0u, AllocationsOf([&] { result = c.factory(own, nullptr); }));
        EXPECT_EQ(V_E_NOTIMPL, result);
        // Points at a live object so the test can see that a refused call leaves out unchanged.
        void* out = &result;
        EXPECT_EQ(0u, AllocationsOf([&] { result = c.factory(foreign, &out); }));
        EXPECT_EQ(V_E_NOTIMPL, result);
        EXPECT_EQ(static_cast<void*>(&result), out) << "out untouched";
    }
}

TEST(ServiceComponentTest, CountingQueryAndDestruction) {
    for (const FactoryCase& c : kFactories) {
        SCOPED_TRACE(c.name);
        g_counters = Counters();
        void* out = nullptr;
        // A new object starts with a count of 1, which the later AddRef and Release results build
        // on.
        ASSERT_EQ(V_S_OK, c.factory(CVString(c.ownIid), &out));
        auto* component = static_cast<ITestInterface*>(out);
        EXPECT_EQ(c.pingAnswer, component->Ping());

        void* other = &out;
        EXPECT_EQ(V_E_NOTIMPL, component->QueryInterface(CVString(c.foreignIid), &other)) << "not 0x80004002";
        EXPECT_EQ(static_cast<void*>(&out), other);
        EXPECT_EQ(V_E_NOTIMPL, component->QueryInterface(CVString(c.ownIid), nullptr));
        // AddRef returning 2 shows that the refused queries added no reference.
        EXPECT_EQ(2, component->AddRef()) << "the foreign queries left the count at 1";
        EXPECT_EQ(1, component->Release());

        void* again = nullptr;
        // A successful query returns the same pointer and adds one reference, which the Release
        // below takes back.
        EXPECT_EQ(V_S_OK, component->QueryInterface(CVString(c.ownIid), &again));
        EXPECT_EQ(out, again);
        EXPECT_EQ(1, component->Release()) << "own query added one";

        EXPECT_EQ(2, component->AddRef());
        EXPECT_EQ(1, component->Release());
        // The object still lives at a count of 1; only the Release that returns 0 runs the
        // destructor.
        EXPECT_EQ(0, g_counters.destroyed);
        EXPECT_EQ(0, component->Release());
        EXPECT_EQ(1, g_counters.destroyed);
    }
    // The counters were reset at the singleton's turn, so this reads only the singleton run.
    EXPECT_EQ(0, g_counters.beforeDestroy) << "only the component has the hook";
}

// Only the counts are checked: one last Release runs the hook once and the destructor once.
TEST(ServiceComponentTest, TheLastReleaseRunsTheHookBeforeTheDestructor) {
    g_counters = Counters();
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, CTestComponent::CreateInstance(CVString(CTestComponent::kInterfaceId), &out));
    static_cast<ITestInterface*>(out)->Release();
    EXPECT_EQ(1, g_counters.beforeDestroy);
    EXPECT_EQ(1, g_counters.destroyed);
}

// A second CreateInstance hands out the same object and raises its count to 2; releasing it to 0
// lets the next CreateInstance build a new instance that starts at 1.
TEST(ServiceComponentTest, ASingletonReleasedToZeroIsMadeAfresh) {
    void* first = nullptr;
    ASSERT_EQ(V_S_OK, CTestSingleton::CreateInstance(CVString(CTestSingleton::kInterfaceId), &first));
    void* shared = nullptr;
    ASSERT_EQ(V_S_OK, CTestSingleton::CreateInstance(CVString(CTestSingleton::kInterfaceId), &shared));
    EXPECT_EQ(first, shared) << "one instance";
    EXPECT_EQ(2, CTestSingleton::GetInstance()->RefCount());
    static_cast<ITestInterface*>(shared)->Release();
    EXPECT_EQ(0, static_cast<ITestInterface*>(first)->Release());
    void* renewed = nullptr;
    ASSERT_EQ(V_S_OK, CTestSingleton::CreateInstance(CVString(CTestSingleton::kInterfaceId), &renewed));
    EXPECT_EQ(1, CTestSingleton::GetInstance()->RefCount()) << "a new instance starts at 1";
    EXPECT_EQ(0, static_cast<ITestInterface*>(renewed)->Release());
}

// Arm(1) fails the first allocation: the factory answers V_E_NOTIMPL and, unlike a refusal, sets
// out to null.
TEST(ServiceComponentTest, AFailedAllocationAnswersNotImplementedAndNull) {
    for (const FactoryCase& c : kFactories) {
        SCOPED_TRACE(c.name);
        // This is a non-null value, so the null check below shows a write by the factory.
        void* out = &out;
        const CVString own(c.ownIid);
        VAllocFault::Arm(1);
        VHRESULT result = c.factory(own, &out);
        VAllocFault::Disarm();
        EXPECT_EQ(V_E_NOTIMPL, result);
        EXPECT_EQ(nullptr, out);
    }
}

// The sub-searches' factories follow the same pattern.
TEST(ServiceComponentTest, SubSearchFactories) {
    // Each sub-search is tested against the other's id as its foreign id.
    const struct {
        VComFactoryFunc factory;
        const char* iid;
        const char* foreign;
    } subSearches[] = {
        {IVPoiSearchFactory::CreateInstance, kPoiSearchIid, kRoutePlanSearchIid},
        {IVRoutePlanSearchFactory::CreateInstance, kRoutePlanSearchIid, kPoiSearchIid},
    };
    for (const auto& c : subSearches) {
        SCOPED_TRACE(c.iid);
        const CVString own(c.iid);
        const CVString foreign(c.foreign);
        void* out = &out;
        VHRESULT result = 0;
        // The foreign id is refused before any allocation, and a null out pointer is refused for
        // the factory's own id.
        EXPECT_EQ(0u, AllocationsOf([&] { result = c.factory(foreign, &out); }));
        EXPECT_EQ(V_E_NOTIMPL, result);
        EXPECT_EQ(V_E_NOTIMPL, c.factory(own, nullptr));
        ASSERT_EQ(V_S_OK, c.factory(own, &out));
        auto* component = static_cast<IVInterface*>(out);
        void* other = nullptr;
        // The foreign query adds no reference, so AddRef still gives 2 and two Releases end the
        // object.
        EXPECT_EQ(V_E_NOTIMPL, component->QueryInterface(foreign, &other));
        EXPECT_EQ(2, component->AddRef());
        EXPECT_EQ(1, component->Release());
        EXPECT_EQ(0, component->Release());
    }
}

TEST(ServiceComponentTest, TheRegistryRunsFactoriesByClassId) {
    ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
    // A second registration under a class id that is already taken is refused with V_E_UNEXPECTED.
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString("vitest_component_0"), CTestComponent::CreateInstance));
    EXPECT_EQ(V_E_UNEXPECTED, CVComServer::ComRegist(CVString("vitest_component_0"), CTestSingleton::CreateInstance));
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString("vitest_component_0"),
                                                     CVString(CTestComponent::kInterfaceId), &out));
    // Ping answers 7, the component's value, so the first factory stayed registered and the
    // singleton's was not used.
    EXPECT_EQ(7, static_cast<ITestInterface*>(out)->Ping()) << "the first factory stays";
    static_cast<ITestInterface*>(out)->Release();
    // An unknown class id fails and leaves the out pointer as it was.
    void* none = &none;
    EXPECT_EQ(V_E_UNEXPECTED, CVComServer::ComCreateInstance(CVString("vitest_unknown_0"),
                                                             CVString(CTestComponent::kInterfaceId), &none));
    EXPECT_EQ(static_cast<void*>(&none), none);
    // Pairs with InitComServer at the start of this test.
    CVComServer::UnitComServer();
}

}  // namespace
