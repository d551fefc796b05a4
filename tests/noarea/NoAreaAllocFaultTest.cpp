// The look-up from and to UTF-8 driven through every failing allocation: it
// answers null and leaks nothing.
#include <android/asset_manager_folder.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AllocFaultSweep.h"
#include "AreaLookup.h"
#include "DataFile.h"
#include "NoAreaTestSupport.h"
#include "PhoneNoDataBuilder.h"

TEST(NoAreaAllocFault, LookUp) {
    noareatest::DataFolders folders;
    folders.putAsset(phoneno::buildDataFile(phoneno::sampleProvinces(), 0x0101, phoneno::TreeEncoding::Compact));
    gAssetManager = vi_asset_manager_for_folder(folders.assets().c_str());
    // The first run has no injected failures and records the expected text that the sweep's clean
    // runs are compared against.
    char* whole = noarea::lookUpAreaUtf8("13912345678");
    ASSERT_NE(whole, nullptr);
    const std::string expected = whole;
    std::free(whole);
    EXPECT_FALSE(expected.empty());

    char* area = nullptr;
    vitest::AllocFaultSweep sweep;
    // A run counts as succeeded only when the lookup returned non-null text.
    sweep.run = [&] { return (area = noarea::lookUpAreaUtf8("13912345678")) != nullptr; };
    // Only runs without an injected failure are compared with the text.
    sweep.verify = [&](bool injected) {
        if (!injected) {
            EXPECT_EQ(std::string(area), expected);
        }
    };
    // Each run's result is freed, so that any leak reported comes from the lookup itself.
    sweep.teardown = [&] {
        std::free(area);
        area = nullptr;
    };
    // The lookup makes exactly two allocations that the sweep can fail.
    EXPECT_EQ(vitest::SweepAllocationFailures(sweep).injected, 2u);
    gAssetManager = nullptr;
}
