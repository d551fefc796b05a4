// The voice phrase table: builders of voice code strings and their expansion,
// checked against the phrases written out as UTF-16 literals here.
#include "driver_guide/routeguide/RGVCContainer.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "util/NMem.h"

namespace {

using _tamsu_vi::CVString;
using navi::CRGVCContainer;

// The phrases in table order, so a voice code N expands to kPhrases[N]: code 81 gives 前方, 100
// gives 顺行 and 104 gives the full stop, as the expansion tests rely on. Some phrases appear twice
// (直行 at 42 and 211, 请 at 6 and 101, 十 at 165 and 201), and the first test checks that both copies
// read the same.
const char16_t* const kPhrases[] = {
    u"路径规划中",
    u"路径规划成功",
    u"路径规划失败",
    u"偏航规划中",
    u"偏航规划成功",
    u"偏航规划失败",
    u"请",
    u"叮",
    u"欢迎使用坦苏导航",
    u"请稍候",
    u"请按实际交通规则驾驶",
    u"小心行驶",
    u"模拟引导开始",
    u"模拟引导结束",
    u"行程引导开始",
    u"行程引导结束",
    u"行程引导暂停",
    u"行程引导恢复",
    u"到达目的地附近",
    u"到达目的地",
    u"语音引导结束",
    u"GPS定位中",
    u"GPS定位成功",
    u"GPS连接中断",
    u"网络连接成功",
    u"网络连接中断",
    u"网络未连接",
    u"GPS信号弱",
    u"您已超速",
    u"偏离轨迹",
    u"回到轨迹",
    u"东",
    u"南",
    u"西",
    u"北",
    u"东侧",
    u"南侧",
    u"西侧",
    u"北侧",
    u"靠右行驶",
    u"靠左行驶",
    u"靠中间行驶",
    u"直行",
    u"右前方转弯",
    u"向右转弯",
    u"右后方转弯",
    u"调头行驶",
    u"左后方转弯",
    u"向左转弯",
    u"左前方转弯",
    u"左",
    u"右",
    u"高速公路",
    u"高速",
    u"国道",
    u"省道",
    u"县道",
    u"乡道",
    u"城市快速路",
    u"快速路",
    u"城市主要干道",
    u"城市次要干道",
    u"城市支线",
    u"巷道",
    u"桥梁",
    u"隧道",
    u"环岛",
    u"立交桥",
    u"高架桥",
    u"渡口",
    u"收费站",
    u"辅道",
    u"主路",
    u"左转车道",
    u"右转车道",
    u"路口",
    u"引道",
    u"匝道",
    u"铁道",
    u"服务区",
    u"停车区",
    u"前方",
    u"大约",
    u"附近",
    u"方向",
    u"出发",
    u"经",
    u"即将",
    u"第",
    u"出口",
    u"然后",
    u"米",
    u"公里",
    u"车头",
    u"到达",
    u"目的地",
    u"途径点",
    u"驶入",
    u"驶出",
    u"驶向",
    u"顺行",
    u"请",
    u"当前",
    u",",
    u".",
    u"处",
    u"进入",
    u"走",
    u"向",
    u"车辆",
    u"位于",
    u"沿路",
    u"并",
    u"行驶",
    u"先",
    u"入口",
    u"侧",
    u"道路",
    u"注意",
    u"车速",
    u"有",
    u"路段",
    u"多个",
    u"周边",
    u"码头",
    u"转弯",
    u"中间",
    u"靠",
    u"后",
    u"超过",
    u"信息点",
    u"每小时",
    u"保持",
    u"请系好安全带",
    u"打开车灯",
    u"复杂路口，请参考图示",
    u"测速点",
    u"限速",
    u"违章",
    u"监控",
    u"专用道",
    u"违章摄像头",
    u"照章行驶",
    u"危险路段",
    u"事故多发路段",
    u"急转弯",
    u"多雾路段",
    u"滚石危险区",
    u"路窄",
    u"减速带",
    u"急下坡",
    u"路段限速",
    u"缓慢",
    u"非常缓慢",
    u"全线",
    u"部分",
    u"一",
    u"二",
    u"三",
    u"四",
    u"五",
    u"六",
    u"七",
    u"八",
    u"九",
    u"十",
    u"二十",
    u"三十",
    u"四十",
    u"五十",
    u"六十",
    u"七十",
    u"八十",
    u"九十",
    u"一百",
    u"一百五十",
    u"二百",
    u"二百五十",
    u"三百",
    u"三百五十",
    u"四百",
    u"四百五十",
    u"五百",
    u"六百",
    u"七百",
    u"八百",
    u"九百",
    u"零",
    u"两",
    u"点",
    u"第1",
    u"第2",
    u"第3",
    u"第4",
    u"第5",
    u"第6",
    u"第7",
    u"第8",
    u"第9",
    u"千",
    u"百",
    u"十",
    u"本线",
    u"到",
    u"起",
    u"车线",
    u"车辆交汇点",
    u"桥上",
    u"桥下",
    u"并线",
    u"三分歧",
    u"直行",
};
// Keeps the literal table in step with the 212 entries GetPhrase serves, so an added or lost line
// fails at compile time instead of silently shifting every later index.
static_assert(sizeof(kPhrases) / sizeof(kPhrases[0]) == 212, "the table has 212 phrases");

// Copies a CVString unit by unit into a std::u16string so gtest can compare and print it, taking
// each GetAt value as one UTF-16 code unit.
std::u16string U16(const CVString& s) {
    std::u16string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char16_t>(s.GetAt(i));
    return out;
}

// The pointer constructor is given no length, so the pushed zero marks where the units end.
CVString FromU16(const std::u16string& s) {
    std::vector<unsigned short> units(s.begin(), s.end());
    units.push_back(0);
    return CVString(units.data());
}

// The voice codes of a code string made only of code tokens.
std::vector<int> Codes(const CVString& s) {
    // Each unit is narrowed to one char, which holds because code strings carry only ASCII digits
    // and token marks. std::stoi reads the digits after "<C:" and stops at '>', so "<C:81><C:104>"
    // gives {81, 104}. Moving p by 3 steps past the found prefix so the next find reaches the
    // following token.
    std::vector<int> codes;
    std::string text;
    for (int i = 0; i < s.GetLength(); ++i) text += static_cast<char>(s.GetAt(i));
    size_t p = 0;
    while ((p = text.find("<C:", p)) != std::string::npos) {
        codes.push_back(std::stoi(text.substr(p + 3)));
        p += 3;
    }
    return codes;
}

// What one GetVoice call gave back: its answer, the expanded text copied out, and the unit count
// it reported, which includes the terminating zero.
struct Expansion {
    int answer;
    std::u16string text;
    unsigned int count;
};

// Takes ownership of the text GetVoice returns: it is copied, its last counted unit is checked to
// be zero, and the buffer is freed with NFree. count starts at 99 so a call that leaves it alone
// shows up, and text starts null so nothing is copied or freed when no buffer comes back.
Expansion Expand(const CRGVCContainer& table, const CVString& codes, int mode = 1) {
    unsigned short* text = nullptr;
    unsigned int count = 99;
    Expansion e{table.GetVoice(static_cast<navi::_NE_SoundMode_Enum>(mode), codes, &text, &count), u"", count};
    if (text != nullptr) {
        e.text.assign(reinterpret_cast<const char16_t*>(text));
        EXPECT_EQ(0, text[count - 1]);
        NFree(text);
    }
    return e;
}

// GetPhrase serves entries 0 to 211 and null on both sides of that range; the last loop checks
// that the duplicated phrases read the same at both indices.
TEST(RGVCContainer, TableHoldsEveryPhraseWithItsSharedAndAsciiEntries) {
    CRGVCContainer table;
    for (int i = 0; i < 212; ++i) {
        ASSERT_NE(nullptr, table.GetPhrase(i)) << i;
        EXPECT_EQ(std::u16string(kPhrases[i]), U16(*table.GetPhrase(i))) << i;
    }
    EXPECT_EQ(nullptr, table.GetPhrase(212));
    EXPECT_EQ(nullptr, table.GetPhrase(-1));
    EXPECT_EQ(u",", U16(*table.GetPhrase(103)));
    EXPECT_EQ(u".", U16(*table.GetPhrase(104)));
    for (auto pair : {std::make_pair(42, 211), std::make_pair(6, 101), std::make_pair(165, 201)})
        EXPECT_EQ(U16(*table.GetPhrase(pair.first)), U16(*table.GetPhrase(pair.second)));
}

// Worked example: codes 81, 100 and 104 expand to 前方顺行., five units plus the terminating zero, so
// count is 6. Free text "G4" is stored as the decimal values of its units, 71 and 52, and comes
// back as two units plus the zero, count 3.
TEST(RGVCContainer, ExpansionOfCodeAndSpecialTokens) {
    CRGVCContainer table;
    CVString codes;
    CRGVCContainer::ConnectVoiceCode(codes, static_cast<navi::_RG_VoiceCode_Enum>(81));
    CRGVCContainer::ConnectVoiceCode(codes, static_cast<navi::_RG_VoiceCode_Enum>(100));
    CRGVCContainer::ConnectVoiceCode(codes, navi::RG_VoiceCode_FullStop);
    EXPECT_EQ(u"<C:81><C:100><C:104>", U16(codes));
    Expansion e = Expand(table, codes);
    EXPECT_EQ(1, e.answer);
    EXPECT_EQ(u"前方顺行.", e.text);
    EXPECT_EQ(6u, e.count);

    CVString special;
    CRGVCContainer::ConnectSpecialStr(special, CVString("G4"));
    EXPECT_EQ(u"<S:71,52>", U16(special));
    e = Expand(table, special);
    EXPECT_EQ(u"G4", e.text);
    EXPECT_EQ(3u, e.count);

    // Free text between phrases, and units beyond ASCII.
    CVString mixed;
    CRGVCContainer::ConnectVoiceCode(mixed, navi::RG_VoiceCode_Ahead);
    CRGVCContainer::ConnectSpecialStr(mixed, FromU16(u"长安街"));
    CRGVCContainer::ConnectVoiceCode(mixed, navi::RG_VoiceCode_FullStop);
    EXPECT_EQ(u"前方长安街.", Expand(table, mixed).text);

    // An empty free text expands to nothing: count 0, the output untouched.
    CVString empty;
    CRGVCContainer::ConnectSpecialStr(empty, CVString());
    EXPECT_EQ(u"<S:>", U16(empty));
    // text points at a local, so any replacement of the pointer or write into a new buffer would
    // be seen.
    unsigned short sentinel = 7;
    unsigned short* text = &sentinel;
    unsigned int count = 5;
    EXPECT_EQ(1, table.GetVoice(static_cast<navi::_NE_SoundMode_Enum>(1), empty, &text, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(&sentinel, text);
}

// Codes outside 0..211, a number too large for an int and an unknown token letter stop the
// expansion and log the GetVoice error, while the text already built is still returned with answer
// 1.
TEST(RGVCContainer, MalformedTokensEndTheExpansionWithTheTextBeforeThem) {
    CRGVCContainer table;
    struct Case {
        const char* codes;
        std::u16string text;
        bool logged;
    } cases[] = {
        {"<C:81><C:212><C:104>", u"前方", true},
        {"<C:81><C:-1><C:104>", u"前方", true},
        {"<C:81><C:99999999999><C:104>", u"前方", true},
        {"<C:81><X:1><C:104>", u"前方", true},
        {"<C:81>junk<C:104>", u"前方.", false},  // text between tokens is skipped
        {"<C:81><C:104", u"前方", false},        // a "<" without ">" is skipped
        {"<S:72,,73>", u"H", false},             // an empty piece ends the free text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        // Capture is started per case so each case sees only the log lines its own expansion
        // wrote.
        vi_log_capture_start();
        Expansion e = Expand(table, CVString(c.codes));
        std::vector<ViLogLine> lines = vi_log_capture_take();
        vi_log_capture_stop();
        EXPECT_EQ(1, e.answer);
        EXPECT_EQ(c.text, e.text);
        bool logged = false;
        for (const ViLogLine& l : lines) logged |= l.text.find("CRGVCContainer::GetVoice Error!") != std::string::npos;
        EXPECT_EQ(c.logged, logged);
    }

    // A free text longer than the 511-byte conversion buffer is cut there.
    std::u16string longText(200, u'a');
    // 200 units of 'a' encode as 600 bytes of "97," pieces, more than the buffer holds.
    CVString longCodes;
    CRGVCContainer::ConnectSpecialStr(longCodes, FromU16(longText));
    Expansion e = Expand(table, longCodes);
    // "97," is 3 bytes: 170 whole pieces, then the first digit of the 171st.
    EXPECT_EQ(std::u16string(170, u'a') + u'\t', e.text);
}

// Mode 2 is answered with 2 before any allocation: the hook is armed to fail the first allocation
// and is checked not to have fired. A null text or count pointer gives 4.
TEST(RGVCContainer, UnsupportedModeAndMissingOutputs) {
    CRGVCContainer table;
    unsigned short* text = nullptr;
    unsigned int count = 0;
    CVString codes("<C:1>");
    vitest::AllocFaultHook hook = vitest::VAllocFaultHook();
    hook.arm(1);
    EXPECT_EQ(2, table.GetVoice(static_cast<navi::_NE_SoundMode_Enum>(2), codes, &text, &count));
    EXPECT_FALSE(hook.fired());  // nothing was allocated
    hook.disarm();
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(4, table.GetVoice(static_cast<navi::_NE_SoundMode_Enum>(1), codes, nullptr, &count));
    EXPECT_EQ(4, table.GetVoice(static_cast<navi::_NE_SoundMode_Enum>(1), codes, &text, nullptr));
}

// Worked count: 前方, 顺行, the comma, 米 and the full stop are 7 units, the 60 units of 路 make 67, and
// the terminating zero makes 68. When an allocation is failed, GetVoice answers 4 and text and
// count stay as setup reset them.
TEST(RGVCContainer, GetVoiceSweep) {
    CRGVCContainer table;
    CVString codes;
    for (int code : {81, 100, 103, 91, 104})
        CRGVCContainer::ConnectVoiceCode(codes, static_cast<navi::_RG_VoiceCode_Enum>(code));
    CRGVCContainer::ConnectSpecialStr(codes, FromU16(std::u16string(60, u'路')));
    unsigned short* text = nullptr;
    unsigned int count = 0;
    int answer = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "CRGVCContainer::GetVoice";
    // Reset before every attempt so verify sees only what this run wrote.
    sweep.setup = [&] {
        text = nullptr;
        count = 0;
    };
    sweep.run = [&] {
        answer = table.GetVoice(static_cast<navi::_NE_SoundMode_Enum>(1), codes, &text, &count);
        return answer == 1;
    };
    sweep.verify = [&](bool injected) {
        if (injected) {
            EXPECT_EQ(4, answer);
            EXPECT_EQ(nullptr, text);
            EXPECT_EQ(0u, count);
        } else {
            EXPECT_EQ(68u, count);
        }
    };
    // Frees the buffer a successful run handed back; after a failed run text is still null.
    sweep.teardown = [&] { NFree(text); };
    vitest::SweepAllocationFailures(sweep);
}

// Distance builders, as voice codes.
TEST(RGVCContainer, DistancePhrases) {
    // Each case names a builder, the distance or count it gets and the voice codes it must append,
    // read through the phrase table: 169 and 91 are 五十 and 米, so 46 m is spoken 五十米 while 45 m
    // gives 四十米 (168). Longer distances use 公里 (92): 12400 gives 165 and 157, 十二公里, and the
    // special builder at unit 2 gives 2300 as 二点三公里 (157, 189, 158). Empty lists mean nothing is
    // appended, as for distance 0, unit distances 550 and 15, and NOX 10.
    struct Case {
        const char* what;
        void (*build)(CVString&, unsigned int);
        unsigned int d;
        std::vector<int> codes;
    } cases[] = {
        {"speak 46", CRGVCContainer::ConnectRGSpeakDist, 46, {169, 91}},
        {"speak 45", CRGVCContainer::ConnectRGSpeakDist, 45, {168, 91}},
        {"speak 3", CRGVCContainer::ConnectRGSpeakDist, 3, {187, 91}},
        {"speak 0", CRGVCContainer::ConnectRGSpeakDist, 0, {}},
        {"speak 97", CRGVCContainer::ConnectRGSpeakDist, 97, {174, 91}},
        {"speak 151", CRGVCContainer::ConnectRGSpeakDist, 151, {176, 91}},
        {"speak 150", CRGVCContainer::ConnectRGSpeakDist, 150, {175, 91}},
        {"speak 250", CRGVCContainer::ConnectRGSpeakDist, 250, {177, 91}},
        {"speak 550", CRGVCContainer::ConnectRGSpeakDist, 550, {182, 169, 91}},
        {"speak 950", CRGVCContainer::ConnectRGSpeakDist, 950, {186, 169, 91}},
        {"speak 949", CRGVCContainer::ConnectRGSpeakDist, 949, {186, 91}},
        {"speak 960", CRGVCContainer::ConnectRGSpeakDist, 960, {156, 92}},
        {"speak 2600", CRGVCContainer::ConnectRGSpeakDist, 2600, {158, 92}},
        {"speak 12400", CRGVCContainer::ConnectRGSpeakDist, 12400, {165, 157, 92}},
        {"speak 0xFFFFFFFF", CRGVCContainer::ConnectRGSpeakDist, 0xFFFFFFFFu, {170, 162, 92}},
        {"special 3 of 105000",
         [](CVString& o, unsigned d) { CRGVCContainer::ConnectDist_Special(o, navi::RG_Request_MinDistUnit_3, d); },
         105000,
         {174, 187, 160, 92}},
        {"special 3 of 110000",
         [](CVString& o, unsigned d) { CRGVCContainer::ConnectDist_Special(o, navi::RG_Request_MinDistUnit_3, d); },
         110000,
         {174, 156, 165, 92}},
        {"special 0 of 115",
         [](CVString& o, unsigned d) { CRGVCContainer::ConnectDist_Special(o, navi::RG_Request_MinDistUnit_0, d); },
         115,
         {174, 156, 165, 160, 91}},
        {"special 1 of 115",
         [](CVString& o, unsigned d) { CRGVCContainer::ConnectDist_Special(o, navi::RG_Request_MinDistUnit_1, d); },
         115,
         {174, 156, 165, 91}},
        {"special 2 of 115",
         [](CVString& o, unsigned d) { CRGVCContainer::ConnectDist_Special(o, navi::RG_Request_MinDistUnit_2, d); },
         115,
         {174, 91}},
        {"special 2 of 2300",
         [](CVString& o, unsigned d) { CRGVCContainer::ConnectDist_Special(o, navi::RG_Request_MinDistUnit_2, d); },
         2300,
         {157, 189, 158, 92}},
        {"direct 500 of 1300",
         [](CVString& o, unsigned d) { CRGVCContainer::ConnectRGDirectSpeakDist(o, 500, d); },
         1300,
         {156, 189, 160, 92}},
        {"direct 500 of 700",
         [](CVString& o, unsigned d) { CRGVCContainer::ConnectRGDirectSpeakDist(o, 500, d); },
         700,
         {182, 91}},
        {"direct 200 of 5000",
         [](CVString& o, unsigned d) { CRGVCContainer::ConnectRGDirectSpeakDist(o, 200, d); },
         5000,
         {176, 91}},
        {"direct 1000 of 46",
         [](CVString& o, unsigned d) { CRGVCContainer::ConnectRGDirectSpeakDist(o, 1000, d); },
         46,
         {169, 91}},
        {"unit 350", CRGVCContainer::ConnectDist_SpecialUnit, 350, {179}},
        {"unit 900", CRGVCContainer::ConnectDist_SpecialUnit, 900, {186}},
        {"unit 550", CRGVCContainer::ConnectDist_SpecialUnit, 550, {}},
        {"unit 15", CRGVCContainer::ConnectDist_SpecialUnit, 15, {}},
        {"NOX 1", [](CVString& o, unsigned n) { CRGVCContainer::ConnectNOX(o, static_cast<int>(n)); }, 1, {190}},
        {"NOX 9", [](CVString& o, unsigned n) { CRGVCContainer::ConnectNOX(o, static_cast<int>(n)); }, 9, {198}},
        {"NOX 10", [](CVString& o, unsigned n) { CRGVCContainer::ConnectNOX(o, static_cast<int>(n)); }, 10, {}},
    };
    // Codes() reads back only the <C:N> tokens, so the builders are compared by the codes they
    // append, in order.
    for (const Case& c : cases) {
        CVString out;
        c.build(out, c.d);
        EXPECT_EQ(c.codes, Codes(out)) << c.what;
    }

    // The distance placeholder of manual strings.
    CRGVCContainer table;
    // ReplaceDist puts the spoken distance where <DIST> stands: 250 becomes 二百五十 and 米, between 前方
    // and the full stop.
    CVString manual("<C:81><DIST><C:104>");
    CRGVCContainer::ReplaceDist(manual, 250);
    EXPECT_EQ(u"前方二百五十米.", Expand(table, manual).text);
}

}  // namespace
