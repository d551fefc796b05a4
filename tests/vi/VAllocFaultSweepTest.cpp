// The base layer driven through every failing allocation: code-page
// conversions, string operations and the containers' growth. Each operation
// either completes or reports failure, leaving its input as promised and
// leaking nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "AllocFaultSweep.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

using namespace _tamsu_vi;

namespace {

// Reads the buffer through the string's conversion to const unsigned short* and takes GetLength
// units; a null buffer counts as empty.
std::u16string Units(const CVString& s) {
    const unsigned short* p = s;
    return p == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(p), s.GetLength());
}

// Builds a comparable std::u16string from a NUL-terminated literal.
std::u16string U(const char16_t* s) { return s; }

// The string's units as bytes, for failure messages.
std::string Narrow(const CVString& s) {
    std::u16string u = Units(s);
    // Each unit is narrowed to one char, so units above 0xFF lose their high bits; this is enough
    // for readable failure messages.
    return std::string(u.begin(), u.end());
}

// A string operation: changes s, answers a number the table expects.
struct StringCase {
    // Used for SCOPED_TRACE and as the sweep's name.
    const char* name;
    const char16_t* before;
    // Runs against the string and returns the number compared with answer.
    std::function<int(CVString&)> op;
    // The expected text after a run that succeeds; before is the text each run starts from.
    const char16_t* after;
    int answer;
    // What a failed run may leave: the string as it was, or empty.
    bool failKeeps;
    // The answer of a failed run; INT32_MIN when the operation answers
    // nothing about failure.
    int failAnswer;
};

// Marks failAnswer for operations whose return value says nothing about failure.
constexpr int kNoAnswer = INT32_MIN;

}  // namespace

TEST(VAllocFaultSweep, StringOperations) {
    // In verify, both failKeeps branches accept the same two states, the original text or empty;
    // the flag only selects the message. The table entries are worked examples: Insert answers the
    // new length, 5 for "axbc" and -1 on failure, Delete answers 4 for "adef", and Replace answers
    // the 2 replacements it made.
    const StringCase cases[] = {
        {"append string", u"abc",
         [](CVString& s) {
             s += VTEXT("def");
             return 0;
         },
         u"abcdef", 0, true, kNoAnswer},
        {"append unit", u"abc",
         [](CVString& s) {
             s += static_cast<unsigned short>('d');
             return 0;
         },
         u"abcd", 0, true, kNoAnswer},
        {"append 8-bit", u"ab",
         [](CVString& s) {
             s += "cd";
             return 0;
         },
         u"abcd", 0, true, kNoAnswer},
        {"concatenate", u"ab",
         [](CVString& s) {
             s = s + "xy";
             return 0;
         },
         u"abxy", 0, true, kNoAnswer},
        {"copy", u"abc",
         [](CVString& s) {
             CVString c(s);
             s = c;
             return 0;
         },
         u"abc", 0, false, kNoAnswer},
        {"mid", u"abcdef",
         [](CVString& s) {
             s = s.Mid(1, 3);
             return 0;
         },
         u"bcd", 0, false, kNoAnswer},
        {"right", u"abcdef",
         [](CVString& s) {
             s = s.Right(2);
             return 0;
         },
         u"ef", 0, false, kNoAnswer},
        {"insert unit", u"abc", [](CVString& s) { return s.Insert(1, 'x'); }, u"axbc", 5, true, -1},
        {"insert string", u"abc", [](CVString& s) { return s.Insert(3, VTEXT("de")); }, u"abcde", 6, true, -1},
        {"delete", u"abcdef", [](CVString& s) { return s.Delete(1, 2); }, u"adef", 4, true, -1},
        {"replace", u"a--b--c", [](CVString& s) { return s.Replace(VTEXT("--"), VTEXT("+")); }, u"a+b+c", 2, true,
         kNoAnswer},
        {"trim left", u"  ab  ",
         [](CVString& s) {
             s.TrimLeft();
             return 0;
         },
         u"ab  ", 0, true, kNoAnswer},
        {"trim right", u"  ab  ",
         [](CVString& s) {
             s.TrimRight();
             return 0;
         },
         u"  ab", 0, true, kNoAnswer},
        {"buffer set length", u"abcd", [](CVString& s) { return s.GetBufferSetLength(2) != nullptr ? 1 : 0; }, u"ab", 1,
         false, 0},
        {"format", u"",
         [](CVString& s) {
             s.Format(VTEXT("%d-%s"), 42, "x");
             return 0;
         },
         u"42-x", 0, false, kNoAnswer},
        {"from GBK", u"",
         [](CVString& s) {
             // The char* constructor converts these bytes through code page 0.
             s = CVString(
                 "\xd6\xd0\xce\xc4"
                 "ab");
             return 0;
         },
         u"\u4e2d\u6587ab", 0, false, kNoAnswer},
        {"from UTF-8", u"",
         [](CVString& s) {
             s = CVCMMap::Utf8ToUnicode(
                 "\xe4\xb8\xad"
                 "a",
                 4);
             return 0;
         },
         u"\u4e2da", 0, false, kNoAnswer},
        {"URL encode", u"a b\u4e2d",
         [](CVString& s) {
             s = CVCMMap::UrlEncode(s);
             return 0;
         },
         u"a%20b%E4%B8%AD", 0, false, kNoAnswer},
    };
    // Each case gets its own sweep, and the trace names the failing case.
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVString s;
        int answer = 0;
        vitest::AllocFaultSweep sweep;
        // Setup rebuilds s before every pass, so each injected failure starts from the same text.
        sweep.setup = [&] { s = CVString(reinterpret_cast<const unsigned short*>(c.before)); };
        sweep.run = [&] {
            answer = c.op(s);
            // A pass succeeds only when both the text and the answer match.
            return Units(s) == U(c.after) && answer == c.answer;
        };
        sweep.mayRecover = c.failAnswer == kNoAnswer;  // nothing to report a failure with
        sweep.verify = [&](bool injected) {
            // Nothing is checked on a pass without injection, or on an injected pass that still
            // produced the full result.
            if (!injected || (Units(s) == U(c.after) && answer == c.answer)) return;
            if (c.failKeeps) {
                EXPECT_TRUE(Units(s) == U(c.before) || Units(s).empty()) << "half-changed string: " << Narrow(s);
            } else {
                EXPECT_TRUE(Units(s).empty() || Units(s) == U(c.before)) << "half-made string: " << Narrow(s);
            }
            // Only operations that report failure have their answer checked.
            if (c.failAnswer != kNoAnswer) {
                EXPECT_EQ(answer, c.failAnswer);
            }
        };
        // Teardown empties s after each pass.
        sweep.teardown = [&] { s.Empty(); };
        sweep.name = c.name;
        vitest::SweepAllocationFailures(sweep);
    }
}

// Conversions that hand out new blocks answer null (and nothing to free).
TEST(VAllocFaultSweep, CodePageConversions) {
    const char utf8[] = "\xe4\xb8\xad\xe6\x96\x87 map";
    char* out = nullptr;
    unsigned count = 0;
    vitest::AllocFaultSweep sweep;
    // 77 is a marker, so verify can tell whether a failed conversion wrote count.
    sweep.setup = [&] { count = 77; };
    sweep.run = [&] {
        // The length excludes the literal's terminator.
        out = CVCMMap::Utf8ToAnsic(utf8, sizeof utf8 - 1, count);
        return out != nullptr;
    };
    sweep.verify = [&](bool injected) {
        if (injected) {
            EXPECT_EQ(count, 77u) << "count changed by a failed conversion";
            return;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, "\xd6\xd0\xce\xc4 map");
        // The eight converted bytes plus the terminator give a count of 9.
        EXPECT_EQ(count, 9u);
    };
    sweep.teardown = [&] {
        // Frees the block from the pass, and resets out so no stale pointer reaches the next pass.
        VFreeCountedBlock(out);
        out = nullptr;
    };
    // This conversion must see exactly two injected failures.
    EXPECT_EQ(vitest::SweepAllocationFailures(sweep).injected, 2u);
}

// A growing array keeps what it held when it cannot grow; lists and maps
// store an element whole or not at all.
TEST(VAllocFaultSweep, ContainerGrowth) {
    constexpr int kItems = 40;
    {
        CVArray<int32_t> a;
        vitest::AllocFaultSweep sweep;
        sweep.name = "array";
        sweep.setup = [&] { a.RemoveAll(); };
        sweep.run = [&] {
            for (int i = 0; i < kItems; ++i) {
                // Add must answer the new element's index and grow the size by one.
                if (a.Add(i * 3) != i || a.GetSize() != i + 1) return false;
            }
            return true;
        };
        sweep.verify = [&](bool) {
            // After a failed growth the array may be shorter, but every element it kept must hold
            // its value.
            ASSERT_LE(a.GetSize(), kItems);
            for (int i = 0; i < a.GetSize(); ++i) ASSERT_EQ(a[i], i * 3) << "element " << i;
        };
        sweep.teardown = [&] { a.RemoveAll(); };
        // Forty ints must cause more than three injected failures, so the array grows through
        // several allocations.
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 3u);
    }
    {
        CVList<int32_t, int32_t> list(8);
        vitest::AllocFaultSweep sweep;
        sweep.name = "list";
        sweep.setup = [&] { list.RemoveAll(); };
        sweep.run = [&] {
            for (int i = 0; i < kItems; ++i) {
                // AddTail answers a null position when it cannot store the element.
                if (list.AddTail(i + 5) == nullptr) return false;
            }
            return list.GetCount() == kItems;
        };
        sweep.verify = [&](bool) {
            VPOSITION pos = list.GetHeadPosition();
            int i = 0;
            // Walks from the head; each node must hold its value in order, and the walked count
            // must match GetCount.
            for (; pos != nullptr; ++i) ASSERT_EQ(list.GetNext(pos), i + 5) << "node " << i;
            EXPECT_EQ(i, list.GetCount());
        };
        sweep.teardown = [&] { list.RemoveAll(); };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 3u);
    }
    {
        CVMap<int32_t, int32_t, int32_t, int32_t> map(4);
        vitest::AllocFaultSweep sweep;
        sweep.name = "map";
        sweep.setup = [&] { map.RemoveAll(); };
        sweep.run = [&] {
            for (int i = 0; i < kItems / 2; ++i) {
                // operator[] inserts the key; the keys are multiples of 16.
                map[i * 16] = i + 1;
                if (map.GetCount() != i + 1) return false;
            }
            return true;
        };
        sweep.verify = [&](bool) {
            for (int i = 0; i < kItems / 2; ++i) {
                int32_t v = 0;
                // A key may be missing after a failure, but any key present must hold its value.
                if (map.Lookup(i * 16, v)) {
                    EXPECT_EQ(v, i + 1) << "key " << i * 16;
                }
            }
        };
        sweep.teardown = [&] { map.RemoveAll(); };
        EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 3u);
    }
}
