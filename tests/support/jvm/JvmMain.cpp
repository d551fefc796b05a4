// main() of every test binary that hosts the Java VM: the VM is created
// once, before any test, by a global environment.
#include <gtest/gtest.h>

#include "JvmEnvironment.h"

namespace {

class JvmTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(vitest::startVm()) << "the Java VM did not start"; }
    // The VM is left to the process's exit: a VM cannot be created again in
    // one process, and DestroyJavaVM waits for every non-daemon Java thread.
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JvmTestEnvironment);
    return RUN_ALL_TESTS();
}
