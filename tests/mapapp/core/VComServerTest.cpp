// The component registry: first registration wins, unknown class ids and
// refused interfaces leave the out-pointer alone, nested creation on the
// registering thread, and an emptied registry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/VComServer.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVString;

namespace {

int g_made = 0;       // objects handed out by the test factories
int g_whichMade = 0;  // which factory made the last one

// A component that counts its references as components do.
class CTestComponent final : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& iid, void** out) override {
        // Only "test_base_thing_interface" is served, compared exactly, so the upper-case id is
        // refused. A refusal writes nothing to out.
        if (out == nullptr || iid.Compare("test_base_thing_interface") != 0) return V_E_NOTIMPL;
        // A successful query takes a reference, so the caller owns one.
        AddRef();
        *out = this;
        return V_S_OK;
    }
    int AddRef() override { return ++m_ref; }
    // The count starts at 0, so after the single query in MakeWith the caller's Release reaches 0
    // and deletes the object.
    int Release() override {
        int n = --m_ref;
        if (n == 0) delete this;
        return n;
    }

private:
    std::atomic<int> m_ref{0};
};

VHRESULT MakeWith(int which, CVString const& iid, void** out) {
    // A null out is refused before anything is made, so that call leaves g_made at 0.
    if (out == nullptr) return V_E_NOTIMPL;
    CTestComponent* c = new CTestComponent();
    VHRESULT hr = c->QueryInterface(iid, out);
    // A refused interface deletes the new object before it is counted, so g_made counts only
    // components that were handed out.
    if (hr != V_S_OK) {
        delete c;
        return hr;
    }
    ++g_made;
    g_whichMade = which;
    return V_S_OK;
}
VHRESULT FirstFactory(CVString const& iid, void** out) { return MakeWith(1, iid, out); }
VHRESULT SecondFactory(CVString const& iid, void** out) { return MakeWith(2, iid, out); }

// A factory whose component creates another through the registry while the
// registry's lock is held.
VHRESULT NestingFactory(CVString const& iid, void** out) {
    void* inner = nullptr;
    // The inner creation goes through the registry while the outer factory is running, so it adds
    // 1 to g_made before the outer MakeWith adds its own.
    VHRESULT hr =
        CVComServer::ComCreateInstance(CVString("test_base_thing_0"), CVString("test_base_thing_interface"), &inner);
    if (hr != V_S_OK) return hr;
    static_cast<IVInterface*>(inner)->Release();
    return MakeWith(3, iid, out);
}

class ComServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from an initialised registry with zeroed counters.
        ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
        g_made = 0;
        g_whichMade = 0;
    }
    void TearDown() override { CVComServer::UnitComServer(); }

    static VHRESULT Create(const char* clsid, const char* iid, void** out) {
        return CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), out);
    }
};

TEST_F(ComServerTest, SecondRegistrationIsRefusedAndTheFirstFactoryStays) {
    EXPECT_EQ(V_S_OK, CVComServer::ComRegist(CVString("test_base_thing_0"), FirstFactory));
    // A duplicate class id gives V_E_UNEXPECTED, and FirstFactory keeps serving.
    EXPECT_EQ(V_E_UNEXPECTED, CVComServer::ComRegist(CVString("test_base_thing_0"), SecondFactory));
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, Create("test_base_thing_0", "test_base_thing_interface", &out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(1, g_whichMade);
    // A Release that reaches 0 shows the caller held the only reference.
    EXPECT_EQ(0, static_cast<IVInterface*>(out)->Release());
}

TEST_F(ComServerTest, FailedCreationsLeaveTheOutPointerAlone) {
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString("test_base_thing_0"), FirstFactory));
    struct Case {
        const char* clsid;
        const char* iid;
        VHRESULT expected;
    } cases[] = {
        {"test_base_other_0", "test_base_thing_interface", V_E_UNEXPECTED},
        {"", "test_base_thing_interface", V_E_UNEXPECTED},
        {"test_base_thing_0", "test_base_thing_control", V_E_NOTIMPL},
        {"test_base_thing_0", "TEST_BASE_THING_INTERFACE", V_E_NOTIMPL},
    };
    // out points at a local, so any write by a failed creation shows as a changed pointer.
    int sentinel = 0;
    for (const Case& c : cases) {
        void* out = &sentinel;
        // Unknown or empty class ids fail in the registry with V_E_UNEXPECTED. A known id with a
        // refused interface fails in the factory with V_E_NOTIMPL.
        EXPECT_EQ(c.expected, Create(c.clsid, c.iid, &out)) << c.clsid << " " << c.iid;
        EXPECT_EQ(&sentinel, out) << c.clsid << " " << c.iid;
    }
    EXPECT_EQ(V_E_NOTIMPL, Create("test_base_thing_0", "test_base_thing_interface", nullptr));
    EXPECT_EQ(0, g_made);
}

TEST_F(ComServerTest, AFactoryMayCreateAnotherComponentOnTheSameThread) {
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString("test_base_thing_0"), FirstFactory));
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString("test_base_nest_0"), NestingFactory));
    void* out = nullptr;
    VHRESULT hr = V_E_UNEXPECTED;
    // On a thread of its own so that a deadlock shows as a hung test here
    // rather than in the fixture.
    std::thread t([&] { hr = Create("test_base_nest_0", "test_base_thing_interface", &out); });
    // Joined before hr and out are read, so the lambda's writes are visible.
    t.join();
    ASSERT_EQ(V_S_OK, hr);
    // 2 counts the inner component and the outer one, and 3 shows the outer factory made the last.
    EXPECT_EQ(2, g_made);
    EXPECT_EQ(3, g_whichMade);
    static_cast<IVInterface*>(out)->Release();
}

TEST_F(ComServerTest, AfterUnitEveryCreationFailsUntilFactoriesRegisterAgain) {
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString("test_base_thing_0"), FirstFactory));
    // After the registry is emptied, ComRegist works again without another InitComServer.
    CVComServer::UnitComServer();
    int sentinel = 0;
    void* out = &sentinel;
    EXPECT_EQ(V_E_UNEXPECTED, Create("test_base_thing_0", "test_base_thing_interface", &out));
    EXPECT_EQ(&sentinel, out);
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString("test_base_thing_0"), SecondFactory));
    ASSERT_EQ(V_S_OK, Create("test_base_thing_0", "test_base_thing_interface", &out));
    EXPECT_EQ(2, g_whichMade);
    static_cast<IVInterface*>(out)->Release();
}

TEST_F(ComServerTest, InterfaceBaseDefaultsServeNothing) {
    // Bare overrides nothing, so the base defaults refuse queries without touching out and report
    // a reference count of 0.
    struct Bare : IVInterface {
    } bare;
    IVInterface& base = bare;
    int sentinel = 0;
    void* out = &sentinel;
    EXPECT_EQ(V_E_NOTIMPL, base.QueryInterface(CVString("test_base_thing_interface"), &out));
    EXPECT_EQ(&sentinel, out);
    EXPECT_EQ(0, base.AddRef());
    EXPECT_EQ(0, base.Release());
}

}  // namespace
