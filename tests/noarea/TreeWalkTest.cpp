// The digit-tree walk over trees written by hand from the format's rules (so
// the generator cannot share a misreading with the walker), the generator's
// output for the same prefixes, and many random prefix sets in both encodings.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "AreaLookup.h"
#include "PhoneNoDataBuilder.h"

namespace {

using phoneno::TreeEncoding;

// Copies the tree into a heap block of exactly its size, so a memory checker sees any read past
// the last byte. The key length is passed explicitly rather than found from the terminator.
bool walk(const std::vector<uint8_t>& tree, const std::string& key) {
    // An exact-size heap copy, so that any read past the tree is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[tree.size() ? tree.size() : 1]);
    // An empty vector's data() need not point anywhere, so the copy is skipped for it.
    if (!tree.empty()) std::memcpy(copy.get(), tree.data(), tree.size());
    return noarea::walkNumberTree(copy.get(), tree.size(), key.c_str(), key.size());
}

// One hand-built case. It holds the prefix set and the exact bytes expected in each encoding.
// members lists keys the walk must accept, including shorter shared paths such as "12" and "129".
// others lists keys that differ from a stored path at one digit, or are absent, and must be
// refused.
struct HandTree {
    const char* what;
    std::vector<std::string> prefixes;
    std::vector<uint8_t> terminated;
    std::vector<uint8_t> compact;
    std::vector<std::string> members;
    std::vector<std::string> others;
};

// {1234567, 1234568, 1294567}: levels [1] [2] [3 9] [4][4] [5][5] [6][6] [7 8][7].
// {1500001, 1500002, 1510003}: levels [1] [5] [0 1] [0][0] [0][0] [0][0] [1 2][3],
// where the compact form marks the digits 0 and 2 that end their nodes (A, C).
std::vector<HandTree> handTrees() {
    return {
        {"implicit node ends",
         {"1234567", "1234568", "1294567"},
         {0x1F, 0x2F, 0x39, 0xF4, 0xE4, 0xF5, 0xE5, 0xF6, 0xE6, 0xF7, 0x8E, 0x7F},
         {0x1F, 0x2F, 0x39, 0xF4, 0x4F, 0x55, 0xF6, 0x6F, 0x78, 0x7F},
         {"1234567", "1234568", "1294567", "129", "12"},
         {"1294568", "1234569", "1234566", "1284567", "1334567", "0234567", "9"}},
        {"marked digits",
         {"1500001", "1500002", "1510003"},
         {0x1F, 0x5F, 0x01, 0xF0, 0xE0, 0xF0, 0xE0, 0xF0, 0xE0, 0xF1, 0x2E, 0x3F},
         {0x1F, 0x5F, 0x01, 0xFA, 0x0F, 0xA0, 0xFA, 0x0F, 0x1C, 0x3F},
         {"1500001", "1500002", "1510003", "151"},
         {"1500003", "1510001", "1510002", "1500000", "1520003", "1400001"}},
    };
}

// First checks that the generator reproduces the hand-written bytes exactly. Then it walks the
// hand-written bytes themselves, so a generator fault cannot hide a walker fault.
TEST(TreeWalk, HandWrittenTreesInBothEncodings) {
    for (const HandTree& t : handTrees()) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(phoneno::encodeTree(t.prefixes, TreeEncoding::Terminated), t.terminated);
        EXPECT_EQ(phoneno::encodeTree(t.prefixes, TreeEncoding::Compact), t.compact);
        for (const auto* tree : {&t.terminated, &t.compact}) {
            for (const std::string& key : t.members) EXPECT_TRUE(walk(*tree, key)) << key;
            for (const std::string& key : t.others) EXPECT_FALSE(walk(*tree, key)) << key;
        }
    }
}

// ':' and '/' sit just past '9' and just before '0', so these keys test the edges of the digit
// check. The empty tree must refuse even a seven-digit key.
TEST(TreeWalk, KeysWithNonDigitsAndEmptyTreesDoNotMatch) {
    const auto tree = phoneno::encodeTree({"1234567"}, TreeEncoding::Compact);
    for (const char* key : {"123456:", "12345/7", "a234567", "123 567"}) {
        EXPECT_FALSE(walk(tree, key)) << key;
    }
    EXPECT_FALSE(walk({}, "1234567"));
}

// Random prefix sets drawn from few digits share long paths, which makes
// many nodes per level and long skips.
std::set<std::string> randomPrefixes(std::mt19937& rng, size_t count, int digits) {
    // possible is digits to the seventh, the number of distinct seven-character strings. Capping
    // count at half of it lets the rejection loop below end quickly. For example, digits 2 gives
    // 128 strings, so a request for 250 becomes 64.
    size_t possible = 1;
    for (int i = 0; i < 7; ++i) possible *= static_cast<size_t>(digits);
    if (count > possible / 2) count = possible / 2;
    std::uniform_int_distribution<int> pick(0, digits - 1);
    std::set<std::string> out;
    while (out.size() < count) {
        std::string p;
        // Spreads the chosen values evenly over '0'..'9': digits 4 gives 0, 3, 6 and 9, and digits
        // 2 gives only 0 and 9. digits must be at least 2, or this divides by zero. Callers pass 2
        // to 10.
        for (int i = 0; i < 7; ++i) p += static_cast<char>('0' + (pick(rng) * 9 / (digits - 1)));
        out.insert(p);
    }
    return out;
}

TEST(TreeWalk, RandomSetsAnswerMembershipInBothEncodings) {
    // A fixed seed gives the same prefix sets on every run, so a failure message can be
    // reproduced.
    std::mt19937 rng(20240611);
    const size_t sizes[] = {1, 2, 7, 40, 250};
    for (int round = 0; round < 12; ++round) {
        // Round r uses count sizes[r % 5] and digits 2 + r % 9. For example, round 4 asks for 250
        // prefixes over 6 digit values, and round 11 asks for 2 over 4.
        const size_t count = sizes[round % 5];
        const int digits = 2 + round % 9;
        std::set<std::string> members = randomPrefixes(rng, count, digits);
        std::vector<std::string> list(members.begin(), members.end());
        // Probes come from the same small digit set, so some of them hit members and many miss
        // them narrowly.
        std::set<std::string> probes = randomPrefixes(rng, 200, digits);
        for (TreeEncoding enc : {TreeEncoding::Terminated, TreeEncoding::Compact}) {
            const auto tree = phoneno::encodeTree(list, enc);
            for (const std::string& m : members) {
                ASSERT_TRUE(walk(tree, m)) << "round " << round << " member " << m;
                // The walk accepts a key that ends partway down a stored path, so every
                // three-digit head of a member matches.
                ASSERT_TRUE(walk(tree, m.substr(0, 3))) << "round " << round << " prefix of " << m;
            }
            for (const std::string& p : probes) {
                // A full seven-digit probe must match exactly when it is in the set.
                ASSERT_EQ(walk(tree, p), members.count(p) == 1) << "round " << round << " probe " << p;
            }
        }
    }
}

// The results are ignored. The test only relies on walk's exact-size copy to expose a read past
// each cut length.
TEST(TreeWalk, CutTreesNeverReadPastTheirEnd) {
    std::mt19937 rng(7);
    std::set<std::string> members = randomPrefixes(rng, 60, 4);
    std::vector<std::string> list(members.begin(), members.end());
    for (TreeEncoding enc : {TreeEncoding::Terminated, TreeEncoding::Compact}) {
        const auto tree = phoneno::encodeTree(list, enc);
        for (size_t n = 0; n < tree.size(); ++n) {
            // n runs from 0, so the first cut is the empty tree.
            std::vector<uint8_t> cut(tree.begin(), tree.begin() + static_cast<long>(n));
            for (const std::string& m : members) walk(cut, m);
        }
    }
}

}  // namespace
