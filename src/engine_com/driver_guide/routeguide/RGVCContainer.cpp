/*
 * Builds and expands route-guidance voice strings. Callers append tokens of the form <C:n>, for a
 * numbered phrase, and <S:u,u,...>, for literal UTF-16 units, to a CVString. GetVoice later walks
 * those tokens and joins the matching phrase texts into one NMalloc block. CRGVCContainer's
 * constructor fills one item per voice code from the built-in phrase table, and GetPhrase and
 * GetVoice read that array, so a container must exist before any expansion. The distance helpers
 * turn a metre count into numeral codes followed by a metre or kilometre code, using only numerals
 * the table has and rounding to the precision requested. AsciiAppender batches narrow ASCII into
 * the wide string, and UnitBuilder gathers expanded text while recording whether memory ran out.
 */
#include "driver_guide/routeguide/RGVCContainer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/NMem.h"
#include "util/NaviLog.h"
#include "vos/VCMMap.h"

using _tamsu_vi::CVString;

namespace navi {

namespace {

// The phrases in code page 0 (GBK), indexed by voice code.
const char* const kPhrases[RG_VoiceCode_Count] = {
    "\xC2\xB7\xBE\xB6\xB9\xE6\xBB\xAE\xD6\xD0",                                          // 0 路径规划中
    "\xC2\xB7\xBE\xB6\xB9\xE6\xBB\xAE\xB3\xC9\xB9\xA6",                                  // 1 路径规划成功
    "\xC2\xB7\xBE\xB6\xB9\xE6\xBB\xAE\xCA\xA7\xB0\xDC",                                  // 2 路径规划失败
    "\xC6\xAB\xBA\xBD\xB9\xE6\xBB\xAE\xD6\xD0",                                          // 3 偏航规划中
    "\xC6\xAB\xBA\xBD\xB9\xE6\xBB\xAE\xB3\xC9\xB9\xA6",                                  // 4 偏航规划成功
    "\xC6\xAB\xBA\xBD\xB9\xE6\xBB\xAE\xCA\xA7\xB0\xDC",                                  // 5 偏航规划失败
    "\xC7\xEB",                                                                          // 6 请
    "\xB6\xA3",                                                                          // 7 叮
    "\xBB\xB6\xD3\xAD\xCA\xB9\xD3\xC3\xCC\xB9\xCB\xD5\xB5\xBC\xBA\xBD",                  // 8 欢迎使用坦苏导航
    "\xC7\xEB\xC9\xD4\xBA\xF2",                                                          // 9 请稍候
    "\xC7\xEB\xB0\xB4\xCA\xB5\xBC\xCA\xBD\xBB\xCD\xA8\xB9\xE6\xD4\xF2\xBC\xDD\xCA\xBB",  // 10 请按实际交通规则驾驶
    "\xD0\xA1\xD0\xC4\xD0\xD0\xCA\xBB",                                                  // 11 小心行驶
    "\xC4\xA3\xC4\xE2\xD2\xFD\xB5\xBC\xBF\xAA\xCA\xBC",                                  // 12 模拟引导开始
    "\xC4\xA3\xC4\xE2\xD2\xFD\xB5\xBC\xBD\xE1\xCA\xF8",                                  // 13 模拟引导结束
    "\xD0\xD0\xB3\xCC\xD2\xFD\xB5\xBC\xBF\xAA\xCA\xBC",                                  // 14 行程引导开始
    "\xD0\xD0\xB3\xCC\xD2\xFD\xB5\xBC\xBD\xE1\xCA\xF8",                                  // 15 行程引导结束
    "\xD0\xD0\xB3\xCC\xD2\xFD\xB5\xBC\xD4\xDD\xCD\xA3",                                  // 16 行程引导暂停
    "\xD0\xD0\xB3\xCC\xD2\xFD\xB5\xBC\xBB\xD6\xB8\xB4",                                  // 17 行程引导恢复
    "\xB5\xBD\xB4\xEF\xC4\xBF\xB5\xC4\xB5\xD8\xB8\xBD\xBD\xFC",                          // 18 到达目的地附近
    "\xB5\xBD\xB4\xEF\xC4\xBF\xB5\xC4\xB5\xD8",                                          // 19 到达目的地
    "\xD3\xEF\xD2\xF4\xD2\xFD\xB5\xBC\xBD\xE1\xCA\xF8",                                  // 20 语音引导结束
    "GPS\xB6\xA8\xCE\xBB\xD6\xD0",                                                       // 21 GPS定位中
    "GPS\xB6\xA8\xCE\xBB\xB3\xC9\xB9\xA6",                                               // 22 GPS定位成功
    "GPS\xC1\xAC\xBD\xD3\xD6\xD0\xB6\xCF",                                               // 23 GPS连接中断
    "\xCD\xF8\xC2\xE7\xC1\xAC\xBD\xD3\xB3\xC9\xB9\xA6",                                  // 24 网络连接成功
    "\xCD\xF8\xC2\xE7\xC1\xAC\xBD\xD3\xD6\xD0\xB6\xCF",                                  // 25 网络连接中断
    "\xCD\xF8\xC2\xE7\xCE\xB4\xC1\xAC\xBD\xD3",                                          // 26 网络未连接
    "GPS\xD0\xC5\xBA\xC5\xC8\xF5",                                                       // 27 GPS信号弱
    "\xC4\xFA\xD2\xD1\xB3\xAC\xCB\xD9",                                                  // 28 您已超速
    "\xC6\xAB\xC0\xEB\xB9\xEC\xBC\xA3",                                                  // 29 偏离轨迹
    "\xBB\xD8\xB5\xBD\xB9\xEC\xBC\xA3",                                                  // 30 回到轨迹
    "\xB6\xAB",                                                                          // 31 东
    "\xC4\xCF",                                                                          // 32 南
    "\xCE\xF7",                                                                          // 33 西
    "\xB1\xB1",                                                                          // 34 北
    "\xB6\xAB\xB2\xE0",                                                                  // 35 东侧
    "\xC4\xCF\xB2\xE0",                                                                  // 36 南侧
    "\xCE\xF7\xB2\xE0",                                                                  // 37 西侧
    "\xB1\xB1\xB2\xE0",                                                                  // 38 北侧
    "\xBF\xBF\xD3\xD2\xD0\xD0\xCA\xBB",                                                  // 39 靠右行驶
    "\xBF\xBF\xD7\xF3\xD0\xD0\xCA\xBB",                                                  // 40 靠左行驶
    "\xBF\xBF\xD6\xD0\xBC\xE4\xD0\xD0\xCA\xBB",                                          // 41 靠中间行驶
    "\xD6\xB1\xD0\xD0",                                                                  // 42 直行
    "\xD3\xD2\xC7\xB0\xB7\xBD\xD7\xAA\xCD\xE4",                                          // 43 右前方转弯
    "\xCF\xF2\xD3\xD2\xD7\xAA\xCD\xE4",                                                  // 44 向右转弯
    "\xD3\xD2\xBA\xF3\xB7\xBD\xD7\xAA\xCD\xE4",                                          // 45 右后方转弯
    "\xB5\xF7\xCD\xB7\xD0\xD0\xCA\xBB",                                                  // 46 调头行驶
    "\xD7\xF3\xBA\xF3\xB7\xBD\xD7\xAA\xCD\xE4",                                          // 47 左后方转弯
    "\xCF\xF2\xD7\xF3\xD7\xAA\xCD\xE4",                                                  // 48 向左转弯
    "\xD7\xF3\xC7\xB0\xB7\xBD\xD7\xAA\xCD\xE4",                                          // 49 左前方转弯
    "\xD7\xF3",                                                                          // 50 左
    "\xD3\xD2",                                                                          // 51 右
    "\xB8\xDF\xCB\xD9\xB9\xAB\xC2\xB7",                                                  // 52 高速公路
    "\xB8\xDF\xCB\xD9",                                                                  // 53 高速
    "\xB9\xFA\xB5\xC0",                                                                  // 54 国道
    "\xCA\xA1\xB5\xC0",                                                                  // 55 省道
    "\xCF\xD8\xB5\xC0",                                                                  // 56 县道
    "\xCF\xE7\xB5\xC0",                                                                  // 57 乡道
    "\xB3\xC7\xCA\xD0\xBF\xEC\xCB\xD9\xC2\xB7",                                          // 58 城市快速路
    "\xBF\xEC\xCB\xD9\xC2\xB7",                                                          // 59 快速路
    "\xB3\xC7\xCA\xD0\xD6\xF7\xD2\xAA\xB8\xC9\xB5\xC0",                                  // 60 城市主要干道
    "\xB3\xC7\xCA\xD0\xB4\xCE\xD2\xAA\xB8\xC9\xB5\xC0",                                  // 61 城市次要干道
    "\xB3\xC7\xCA\xD0\xD6\xA7\xCF\xDF",                                                  // 62 城市支线
    "\xCF\xEF\xB5\xC0",                                                                  // 63 巷道
    "\xC7\xC5\xC1\xBA",                                                                  // 64 桥梁
    "\xCB\xED\xB5\xC0",                                                                  // 65 隧道
    "\xBB\xB7\xB5\xBA",                                                                  // 66 环岛
    "\xC1\xA2\xBD\xBB\xC7\xC5",                                                          // 67 立交桥
    "\xB8\xDF\xBC\xDC\xC7\xC5",                                                          // 68 高架桥
    "\xB6\xC9\xBF\xDA",                                                                  // 69 渡口
    "\xCA\xD5\xB7\xD1\xD5\xBE",                                                          // 70 收费站
    "\xB8\xA8\xB5\xC0",                                                                  // 71 辅道
    "\xD6\xF7\xC2\xB7",                                                                  // 72 主路
    "\xD7\xF3\xD7\xAA\xB3\xB5\xB5\xC0",                                                  // 73 左转车道
    "\xD3\xD2\xD7\xAA\xB3\xB5\xB5\xC0",                                                  // 74 右转车道
    "\xC2\xB7\xBF\xDA",                                                                  // 75 路口
    "\xD2\xFD\xB5\xC0",                                                                  // 76 引道
    "\xD4\xD1\xB5\xC0",                                                                  // 77 匝道
    "\xCC\xFA\xB5\xC0",                                                                  // 78 铁道
    "\xB7\xFE\xCE\xF1\xC7\xF8",                                                          // 79 服务区
    "\xCD\xA3\xB3\xB5\xC7\xF8",                                                          // 80 停车区
    "\xC7\xB0\xB7\xBD",                                                                  // 81 前方
    "\xB4\xF3\xD4\xBC",                                                                  // 82 大约
    "\xB8\xBD\xBD\xFC",                                                                  // 83 附近
    "\xB7\xBD\xCF\xF2",                                                                  // 84 方向
    "\xB3\xF6\xB7\xA2",                                                                  // 85 出发
    "\xBE\xAD",                                                                          // 86 经
    "\xBC\xB4\xBD\xAB",                                                                  // 87 即将
    "\xB5\xDA",                                                                          // 88 第
    "\xB3\xF6\xBF\xDA",                                                                  // 89 出口
    "\xC8\xBB\xBA\xF3",                                                                  // 90 然后
    "\xC3\xD7",                                                                          // 91 米
    "\xB9\xAB\xC0\xEF",                                                                  // 92 公里
    "\xB3\xB5\xCD\xB7",                                                                  // 93 车头
    "\xB5\xBD\xB4\xEF",                                                                  // 94 到达
    "\xC4\xBF\xB5\xC4\xB5\xD8",                                                          // 95 目的地
    "\xCD\xBE\xBE\xB6\xB5\xE3",                                                          // 96 途径点
    "\xCA\xBB\xC8\xEB",                                                                  // 97 驶入
    "\xCA\xBB\xB3\xF6",                                                                  // 98 驶出
    "\xCA\xBB\xCF\xF2",                                                                  // 99 驶向
    "\xCB\xB3\xD0\xD0",                                                                  // 100 顺行
    "\xC7\xEB",                                                                          // 101 请
    "\xB5\xB1\xC7\xB0",                                                                  // 102 当前
    ",",                                                                                 // 103 ,
    ".",                                                                                 // 104 .
    "\xB4\xA6",                                                                          // 105 处
    "\xBD\xF8\xC8\xEB",                                                                  // 106 进入
    "\xD7\xDF",                                                                          // 107 走
    "\xCF\xF2",                                                                          // 108 向
    "\xB3\xB5\xC1\xBE",                                                                  // 109 车辆
    "\xCE\xBB\xD3\xDA",                                                                  // 110 位于
    "\xD1\xD8\xC2\xB7",                                                                  // 111 沿路
    "\xB2\xA2",                                                                          // 112 并
    "\xD0\xD0\xCA\xBB",                                                                  // 113 行驶
    "\xCF\xC8",                                                                          // 114 先
    "\xC8\xEB\xBF\xDA",                                                                  // 115 入口
    "\xB2\xE0",                                                                          // 116 侧
    "\xB5\xC0\xC2\xB7",                                                                  // 117 道路
    "\xD7\xA2\xD2\xE2",                                                                  // 118 注意
    "\xB3\xB5\xCB\xD9",                                                                  // 119 车速
    "\xD3\xD0",                                                                          // 120 有
    "\xC2\xB7\xB6\xCE",                                                                  // 121 路段
    "\xB6\xE0\xB8\xF6",                                                                  // 122 多个
    "\xD6\xDC\xB1\xDF",                                                                  // 123 周边
    "\xC2\xEB\xCD\xB7",                                                                  // 124 码头
    "\xD7\xAA\xCD\xE4",                                                                  // 125 转弯
    "\xD6\xD0\xBC\xE4",                                                                  // 126 中间
    "\xBF\xBF",                                                                          // 127 靠
    "\xBA\xF3",                                                                          // 128 后
    "\xB3\xAC\xB9\xFD",                                                                  // 129 超过
    "\xD0\xC5\xCF\xA2\xB5\xE3",                                                          // 130 信息点
    "\xC3\xBF\xD0\xA1\xCA\xB1",                                                          // 131 每小时
    "\xB1\xA3\xB3\xD6",                                                                  // 132 保持
    "\xC7\xEB\xCF\xB5\xBA\xC3\xB0\xB2\xC8\xAB\xB4\xF8",                                  // 133 请系好安全带
    "\xB4\xF2\xBF\xAA\xB3\xB5\xB5\xC6",                                                  // 134 打开车灯
    "\xB8\xB4\xD4\xD3\xC2\xB7\xBF\xDA\xA3\xAC\xC7\xEB\xB2\xCE\xBF\xBC\xCD\xBC\xCA\xBE",  // 135 复杂路口，请参考图示
    "\xB2\xE2\xCB\xD9\xB5\xE3",                                                          // 136 测速点
    "\xCF\xDE\xCB\xD9",                                                                  // 137 限速
    "\xCE\xA5\xD5\xC2",                                                                  // 138 违章
    "\xBC\xE0\xBF\xD8",                                                                  // 139 监控
    "\xD7\xA8\xD3\xC3\xB5\xC0",                                                          // 140 专用道
    "\xCE\xA5\xD5\xC2\xC9\xE3\xCF\xF1\xCD\xB7",                                          // 141 违章摄像头
    "\xD5\xD5\xD5\xC2\xD0\xD0\xCA\xBB",                                                  // 142 照章行驶
    "\xCE\xA3\xCF\xD5\xC2\xB7\xB6\xCE",                                                  // 143 危险路段
    "\xCA\xC2\xB9\xCA\xB6\xE0\xB7\xA2\xC2\xB7\xB6\xCE",                                  // 144 事故多发路段
    "\xBC\xB1\xD7\xAA\xCD\xE4",                                                          // 145 急转弯
    "\xB6\xE0\xCE\xED\xC2\xB7\xB6\xCE",                                                  // 146 多雾路段
    "\xB9\xF6\xCA\xAF\xCE\xA3\xCF\xD5\xC7\xF8",                                          // 147 滚石危险区
    "\xC2\xB7\xD5\xAD",                                                                  // 148 路窄
    "\xBC\xF5\xCB\xD9\xB4\xF8",                                                          // 149 减速带
    "\xBC\xB1\xCF\xC2\xC6\xC2",                                                          // 150 急下坡
    "\xC2\xB7\xB6\xCE\xCF\xDE\xCB\xD9",                                                  // 151 路段限速
    "\xBB\xBA\xC2\xFD",                                                                  // 152 缓慢
    "\xB7\xC7\xB3\xA3\xBB\xBA\xC2\xFD",                                                  // 153 非常缓慢
    "\xC8\xAB\xCF\xDF",                                                                  // 154 全线
    "\xB2\xBF\xB7\xD6",                                                                  // 155 部分
    "\xD2\xBB",                                                                          // 156 一
    "\xB6\xFE",                                                                          // 157 二
    "\xC8\xFD",                                                                          // 158 三
    "\xCB\xC4",                                                                          // 159 四
    "\xCE\xE5",                                                                          // 160 五
    "\xC1\xF9",                                                                          // 161 六
    "\xC6\xDF",                                                                          // 162 七
    "\xB0\xCB",                                                                          // 163 八
    "\xBE\xC5",                                                                          // 164 九
    "\xCA\xAE",                                                                          // 165 十
    "\xB6\xFE\xCA\xAE",                                                                  // 166 二十
    "\xC8\xFD\xCA\xAE",                                                                  // 167 三十
    "\xCB\xC4\xCA\xAE",                                                                  // 168 四十
    "\xCE\xE5\xCA\xAE",                                                                  // 169 五十
    "\xC1\xF9\xCA\xAE",                                                                  // 170 六十
    "\xC6\xDF\xCA\xAE",                                                                  // 171 七十
    "\xB0\xCB\xCA\xAE",                                                                  // 172 八十
    "\xBE\xC5\xCA\xAE",                                                                  // 173 九十
    "\xD2\xBB\xB0\xD9",                                                                  // 174 一百
    "\xD2\xBB\xB0\xD9\xCE\xE5\xCA\xAE",                                                  // 175 一百五十
    "\xB6\xFE\xB0\xD9",                                                                  // 176 二百
    "\xB6\xFE\xB0\xD9\xCE\xE5\xCA\xAE",                                                  // 177 二百五十
    "\xC8\xFD\xB0\xD9",                                                                  // 178 三百
    "\xC8\xFD\xB0\xD9\xCE\xE5\xCA\xAE",                                                  // 179 三百五十
    "\xCB\xC4\xB0\xD9",                                                                  // 180 四百
    "\xCB\xC4\xB0\xD9\xCE\xE5\xCA\xAE",                                                  // 181 四百五十
    "\xCE\xE5\xB0\xD9",                                                                  // 182 五百
    "\xC1\xF9\xB0\xD9",                                                                  // 183 六百
    "\xC6\xDF\xB0\xD9",                                                                  // 184 七百
    "\xB0\xCB\xB0\xD9",                                                                  // 185 八百
    "\xBE\xC5\xB0\xD9",                                                                  // 186 九百
    "\xC1\xE3",                                                                          // 187 零
    "\xC1\xBD",                                                                          // 188 两
    "\xB5\xE3",                                                                          // 189 点
    "\xB5\xDA"
    "1",  // 190 第1
    "\xB5\xDA"
    "2",  // 191 第2
    "\xB5\xDA"
    "3",  // 192 第3
    "\xB5\xDA"
    "4",  // 193 第4
    "\xB5\xDA"
    "5",  // 194 第5
    "\xB5\xDA"
    "6",  // 195 第6
    "\xB5\xDA"
    "7",  // 196 第7
    "\xB5\xDA"
    "8",  // 197 第8
    "\xB5\xDA"
    "9",                                         // 198 第9
    "\xC7\xA7",                                  // 199 千
    "\xB0\xD9",                                  // 200 百
    "\xCA\xAE",                                  // 201 十
    "\xB1\xBE\xCF\xDF",                          // 202 本线
    "\xB5\xBD",                                  // 203 到
    "\xC6\xF0",                                  // 204 起
    "\xB3\xB5\xCF\xDF",                          // 205 车线
    "\xB3\xB5\xC1\xBE\xBD\xBB\xBB\xE3\xB5\xE3",  // 206 车辆交汇点
    "\xC7\xC5\xC9\xCF",                          // 207 桥上
    "\xC7\xC5\xCF\xC2",                          // 208 桥下
    "\xB2\xA2\xCF\xDF",                          // 209 并线
    "\xC8\xFD\xB7\xD6\xC6\xE7",                  // 210 三分歧
    "\xD6\xB1\xD0\xD0",                          // 211 直行
};

// Appends a narrow ASCII text to out.
// Appends ASCII text in pieces of up to 63 units, each one growth of out
// (a narrow append would convert into a temporary string first).
class AsciiAppender {
public:
    // Holds a reference to out, so the appender must not outlive the string; nothing reaches out
    // until Flush runs.
    explicit AsciiAppender(CVString& out) : m_out(out) {}
    // Flushing here lets callers such as AppendAscii rely on the end of scope to deliver the last
    // partial batch.
    ~AsciiAppender() { Flush(); }
    AsciiAppender(const AsciiAppender&) = delete;
    AsciiAppender& operator=(const AsciiAppender&) = delete;
    // Each byte is widened by value, not decoded, so only ASCII comes out as the same characters.
    // For example, a 70-byte input flushes once when the 64th byte arrives, after 63 units, and
    // leaves 7 pending.
    void Put(const char* text) {
        for (; *text != 0; ++text) {
            if (m_count == kCapacity) Flush();
            m_units[m_count++] = static_cast<unsigned char>(*text);
        }
    }
    // Writes a terminating zero after the pending units so that m_out += can take the buffer as a
    // zero-terminated wide string, then starts a new batch; with nothing pending it returns at
    // once.
    void Flush() {
        if (m_count == 0) return;
        m_units[m_count] = 0;
        m_out += m_units;
        m_count = 0;
    }

private:
    // The buffer has one slot more than this, so the terminator written in Flush always fits even
    // when the batch is full.
    static constexpr int kCapacity = 63;
    CVString& m_out;
    unsigned short m_units[kCapacity + 1];
    // Number of pending units, always between 0 and kCapacity between calls.
    int m_count = 0;
};

// The temporary appender is destroyed at the end of this statement, which flushes the text into
// out before the function returns.
void AppendAscii(CVString& out, const char* text) { AsciiAppender(out).Put(text); }

// A UTF-16 text grown in NMalloc blocks, remembering whether memory ran out,
// so that an expansion never reports a shortened text as complete.
class UnitBuilder {
public:
    UnitBuilder() = default;
    // Releases the block obtained in Append.
    ~UnitBuilder() { NFree(m_pData); }
    UnitBuilder(const UnitBuilder&) = delete;
    UnitBuilder& operator=(const UnitBuilder&) = delete;

    // Once m_bFailed is set, every later append is ignored, so the builder never holds text with a
    // gap in the middle. Capacity grows to twice the old one plus n plus one unit, and is at least
    // 64. For example, 10 units into an empty builder allocates 64; a later append of 60 units at
    // length 60 needs 121 and asks for 64*2+60+1 = 189.
    void Append(const unsigned short* units, unsigned int n) {
        if (n == 0 || m_bFailed) return;
        // The +1 keeps room for one unit past the text in every block.
        if (m_unLength + n + 1 > m_unCapacity) {
            // Computed in 64 bits so that doubling a large capacity cannot wrap before the limit
            // check.
            uint64_t want = static_cast<uint64_t>(m_unCapacity) * 2 + n + 1;
            if (want < 64) want = 64;
            // This limit keeps want*2 bytes within the unsigned int size handed to NMalloc:
            // 0x3FFFFFFF units is 0x7FFFFFFE bytes.
            if (want > 0x3FFFFFFFu) {
                m_bFailed = true;
                return;
            }
            unsigned short* grown = static_cast<unsigned short*>(
                NMalloc(static_cast<unsigned int>(want * sizeof(unsigned short)), __FILE__, __LINE__));
            if (grown == nullptr) {
                m_bFailed = true;
                return;
            }
            // The old contents are copied before the old block is released; if the allocation
            // above fails, the old block and length stay intact and only the flag changes.
            if (m_unLength > 0) std::memcpy(grown, m_pData, m_unLength * sizeof(unsigned short));
            NFree(m_pData);
            m_pData = grown;
            m_unCapacity = static_cast<unsigned int>(want);
        }
        std::memcpy(m_pData + m_unLength, units, n * sizeof(unsigned short));
        m_unLength += n;
    }
    // Append writes no terminator, so readers must go by Length. Data stays null until the first
    // successful growth.
    unsigned int Length() const { return m_unLength; }
    const unsigned short* Data() const { return m_pData; }
    bool Failed() const { return m_bFailed; }

private:
    unsigned short* m_pData = nullptr;
    unsigned int m_unLength = 0;
    unsigned int m_unCapacity = 0;
    // Sticky: set on a size over the limit or a failed NMalloc, and never cleared.
    bool m_bFailed = false;
};

// Stops at the first zero unit, so in AppendSpecial a piece that read as 0 cuts off everything
// after it; limit bounds the scan when no zero appears.
unsigned int UnitLength(const unsigned short* s, unsigned int limit) {
    unsigned int n = 0;
    while (n < limit && s[n] != 0) ++n;
    return n;
}

// Index of the two-unit marker m0 m1 in s[from, to), or -1.
int FindMarker(const CVString& s, int from, int to, unsigned short m0, unsigned short m1) {
    // Scans start positions from through to-2 so both units lie inside the range. The first match
    // wins, and a range shorter than two units returns -1 without checking anything.
    for (int i = from; i + 1 < to; ++i)
        if (s.GetAt(i) == m0 && s.GetAt(i + 1) == m1) return i;
    return -1;
}

// atoi over the units at(from) .. at(to - 1): optional sign, then digits;
// anything else ends the number. Values beyond the int range saturate, so no
// digit string turns into a valid code.
template <typename At>
int64_t ReadDecimal(At at, int from, int to) {
    // For example "+42>" yields 42, stopping at '>', while an empty range or "x" yields 0.
    int i = from;
    bool negative = false;
    // A lone sign with no digits after it also reads 0.
    if (i < to && (at(i) == '-' || at(i) == '+')) negative = at(i++) == '-';
    int64_t v = 0;
    for (; i < to && at(i) >= '0' && at(i) <= '9'; ++i) {
        v = v * 10 + (at(i) - '0');
        // Clamps to 2^31, one past INT_MAX. Further digits keep it clamped, because v*10+digit
        // exceeds the limit again. Negating the clamp gives INT_MIN, which GetVoice rejects as a
        // negative code.
        if (v > 0x7FFFFFFF) v = 0x80000000LL;
    }
    return negative ? -v : v;
}

// The free text of a special-text token body [from, to): converted to code
// page 0 within 511 bytes, split at ",", each piece read as a decimal unit
// (an empty piece reads as 0 and ends the text).
void AppendSpecial(const CVString& s, int from, int to, UnitBuilder& out) {
    // Zeroed first and given to the conversion as one byte less than its size, so the converted
    // bytes always end in a zero that the strchr and strlen calls below rely on.
    char bytes[512];
    std::memset(bytes, 0, sizeof(bytes));
    // Casting the CVString yields its unit buffer; from is the index just after "S:".
    const unsigned short* units = static_cast<const unsigned short*>(s) + from;
    _tamsu_vi::CVCMMap::WideCharToMultiByte(0, units, to - from, bytes, sizeof(bytes) - 1);
    // At most 511 units are filled, leaving at least one zero after the last.
    unsigned short text[512];
    std::memset(text, 0, sizeof(text));
    unsigned int n = 0;
    const char* p = bytes;
    // Each pass consumes one comma-separated piece; a body of "72,105" produces the units 72 and
    // 105.
    while (*p != 0 && n < 511) {
        const char* end = std::strchr(p, ',');
        // atoi of the piece; an empty piece is the text "null", which reads 0.
        int length = end != nullptr ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
        // The decimal value is truncated to 16 bits: 65537 becomes 1, -1 becomes 65535, and a
        // saturated overflow becomes 0, which then ends the text at UnitLength.
        text[n++] = static_cast<unsigned short>(ReadDecimal([p](int k) { return p[k]; }, 0, length));
        if (end == nullptr) break;
        p = end + 1;
    }
    // Only the units before the first zero are appended; if the first piece reads 0, nothing is
    // appended at all.
    out.Append(text, UnitLength(text, n));
}

}  // namespace

// Sizes the array to exactly one item per voice code and assigns each from the table by the same
// index, so item i holds the phrase for code i.
CRGVCContainer::CRGVCContainer() {
    m_arrItems.SetSize(RG_VoiceCode_Count);
    CRGVoiceCodeItem* items = m_arrItems.GetData();
    for (int i = 0; i < m_arrItems.GetSize(); ++i) items[i].m_strText = kPhrases[i];
}

// False if the array no longer has exactly one item per code, or if any item's text is empty.
bool CRGVCContainer::IsComplete() const {
    if (m_arrItems.GetSize() != RG_VoiceCode_Count) return false;
    for (int i = 0; i < RG_VoiceCode_Count; ++i)
        if (m_arrItems.GetData()[i].m_strText.IsEmpty()) return false;
    return true;
}

// The range check uses the array's current size. The returned pointer addresses the item inside
// m_arrItems and stays valid only while the array is not resized or destroyed.
const CVString* CRGVCContainer::GetPhrase(int code) const {
    if (code < 0 || code >= m_arrItems.GetSize()) return nullptr;
    return &m_arrItems.GetData()[code].m_strText;
}

// For example, code 91 produces "<C:91>"; 24 bytes hold the tag with any int, whose longest form
// is "<C:-2147483648>".
void CRGVCContainer::ConnectVoiceCode(CVString& out, _RG_VoiceCode_Enum code) {
    char token[24];
    std::snprintf(token, sizeof(token), "<C:%d>", static_cast<int>(code));
    AppendAscii(out, token);
}

// Each UTF-16 unit of text is written as its decimal value, so "AB" becomes "<S:65,66>", and
// AppendSpecial inside GetVoice turns these numbers back into units. An empty text yields "<S:>",
// which expands to nothing.
void CRGVCContainer::ConnectSpecialStr(CVString& out, const CVString& text) {
    // One appender for the whole token batches all the pieces and flushes when it leaves scope at
    // the end of the method.
    AsciiAppender append(out);
    append.Put("<S:");
    char number[16];
    for (int i = 0; i < text.GetLength(); ++i) {
        // The comma goes before every number except the first, so no trailing separator appears.
        std::snprintf(number, sizeof(number), i == 0 ? "%d" : ",%d", static_cast<int>(text.GetAt(i)));
        append.Put(number);
    }
    append.Put(">");
}

// An n from 1 to 9 maps to codes 190 to 198 (189 + n); any other n appends nothing.
void CRGVCContainer::ConnectNOX(CVString& out, int n) {
    if (n >= 1 && n <= 9) ConnectVoiceCode(out, static_cast<_RG_VoiceCode_Enum>(189 + n));
}

// Picks the one table numeral that names v exactly; a value with no such numeral, for example 11,
// 95 or 550, appends nothing. Worked cases: 7 gives RG_VoiceCode_One+6, 40 gives
// RG_VoiceCode_Ten+3, 250 gives RG_VoiceCode_OneHundred+3 (250/50 = 5, minus 2), and 700 gives
// 183+7-6 = 184.
void CRGVCContainer::ConnectDist_SpecialUnit(CVString& out, unsigned int v) {
    int code = -1;
    if (v == 0)
        code = RG_VoiceCode_Zero;
    else if (v <= 9)
        code = RG_VoiceCode_One + static_cast<int>(v) - 1;
    else if (v <= 90 && v % 10 == 0)
        code = RG_VoiceCode_Ten + static_cast<int>(v / 10) - 1;
    else if (v >= 100 && v <= 500 && v % 50 == 0)
        code = RG_VoiceCode_OneHundred + static_cast<int>(v / 50) - 2;
    else if (v >= 600 && v <= 900 && v % 100 == 0)
        code = 183 + static_cast<int>(v / 100) - 6;
    if (code >= 0) ConnectVoiceCode(out, static_cast<_RG_VoiceCode_Enum>(code));
}

// Spells d in metres below 1000 and in kilometres otherwise. Below 1000, unit 2 speaks only the
// hundreds, units 0 and 3 add tens and ones, and any other unit stops at tens. From 1000 up, unit
// 3 stops at whole kilometres, while the other units add one digit after a point.
void CRGVCContainer::ConnectDist_Special(CVString& out, _RG_Request_MinDistUnit_Enum unit, unsigned int d) {
    bool everyGroup = unit == RG_Request_MinDistUnit_0 || unit == RG_Request_MinDistUnit_3;
    // Example with unit 3 and d = 315: 300, then One because the tens digit is 1 after a hundreds
    // digit, then Ten, Five and Meter. A d of 0 yields Meter alone.
    if (d < 1000) {
        unsigned int h = d / 100;
        if (h >= 1 && h <= 9) ConnectDist_SpecialUnit(out, h * 100);
        if (unit != RG_Request_MinDistUnit_2) {
            unsigned int t = (d % 100) / 10;
            if (t >= 1 && t <= 9) {
                // The spoken one comes before ten only after a hundreds numeral, so 310 is
                // hundreds, one, ten, while 10 alone is just Ten.
                if (t == 1 && h != 0) ConnectDist_SpecialUnit(out, 1);
                ConnectDist_SpecialUnit(out, t * 10);
            }
            if (everyGroup && d % 10 != 0) ConnectDist_SpecialUnit(out, d % 10);
        }
        ConnectVoiceCode(out, RG_VoiceCode_Meter);
        return;
    }
    // a, b and k are the hundreds, tens and ones of kilometres. From 1,000,000 up, a is 10 or more
    // and skipped, so only the lower digits are spoken: 1,234,000 gives thirty, four, Kilometer.
    unsigned int a = d / 100000;
    if (a >= 1 && a <= 9) ConnectDist_SpecialUnit(out, a * 100);
    unsigned int b = (d % 100000) / 10000;
    if (b >= 1 && b <= 9) {
        if (b == 1 && a != 0) ConnectDist_SpecialUnit(out, 1);
        ConnectDist_SpecialUnit(out, b * 10);
    }
    unsigned int k = (d % 10000) / 1000;
    if (unit == RG_Request_MinDistUnit_3) {
        if (k >= 1 && k <= 9) {
            // A zero fills the gap when there are hundreds of kilometres but no tens: 105000 gives
            // 100, Zero, 5, Kilometer.
            if (b == 0 && a != 0) ConnectVoiceCode(out, RG_VoiceCode_Zero);
            ConnectDist_SpecialUnit(out, k);
        }
    } else {
        if (k >= 1 && k <= 9) ConnectDist_SpecialUnit(out, k);
        // e is the hundreds-of-metres digit: with unit 1, 2500 gives Two, Point, Five, Kilometer.
        // An e of 0 drops the point, so 2000 is Two, Kilometer.
        unsigned int e = (d % 1000) / 100;
        if (e >= 1 && e <= 9) {
            ConnectVoiceCode(out, RG_VoiceCode_Point);
            ConnectDist_SpecialUnit(out, e);
        }
    }
    ConnectVoiceCode(out, RG_VoiceCode_Kilometer);
}

// Rounds d to a spoken precision that depends on its size, then appends numerals and the unit
// code; a d of 0 appends nothing at all.
void CRGVCContainer::ConnectRGSpeakDist(CVString& out, unsigned int d) {
    if (d >= 1000) {
        // Half-up to whole kilometres, computed in 64 bits: 1499 becomes 1000 and 1500 becomes
        // 2000, spoken with unit 3, so no decimal point is used.
        uint64_t rounded = (static_cast<uint64_t>(d) + 500) / 1000 * 1000;
        ConnectDist_Special(out, RG_Request_MinDistUnit_3, static_cast<unsigned int>(rounded));
        return;
    }
    if (d == 0) return;
    if (d < 100) {
        // Rounds to tens, with a ones digit of 5 or less going down: 45 gives 40, 46 gives 50, and
        // 96 gives 100, which still has a numeral. Values 1 to 5 give 0 and are spoken as Zero,
        // Meter.
        unsigned int rounded = d % 10 < 6 ? d / 10 * 10 : (d / 10 + 1) * 10;
        ConnectDist_SpecialUnit(out, rounded);
        ConnectVoiceCode(out, RG_VoiceCode_Meter);
        return;
    }
    // A remainder of exactly 50 is spoken as it stands instead of being rounded.
    if (d % 100 == 50) {
        // 150 to 450 have a numeral of their own; 550 to 950 are spoken as
        // hundreds and fifty, so the prompt keeps its number.
        if (d <= 450) {
            ConnectDist_SpecialUnit(out, d);
        } else {
            ConnectDist_SpecialUnit(out, d / 100 * 100);
            ConnectDist_SpecialUnit(out, 50);
        }
        ConnectVoiceCode(out, RG_VoiceCode_Meter);
        return;
    }
    // Remainders up to 49 round down and 51 or more round up, since 50 was handled above: 349
    // gives 300 and 351 gives 400.
    unsigned int rounded = d % 100 < 51 ? d / 100 * 100 : (d / 100 + 1) * 100;
    // From 951 up the rounding reaches 1000, which ConnectDist_SpecialUnit has no numeral for, so
    // it is spoken as one kilometre.
    if (rounded >= 1000) {
        ConnectDist_SpecialUnit(out, 1);
        ConnectVoiceCode(out, RG_VoiceCode_Kilometer);
        return;
    }
    ConnectDist_SpecialUnit(out, rounded);
    ConnectVoiceCode(out, RG_VoiceCode_Meter);
}

// interval is the announcement step. A step of 1000 or more defers to ConnectRGSpeakDist for d,
// and 500 speaks d rounded to half kilometres. Any other step, or a 500 step where d rounds below
// 1000, speaks the step itself in metres and ignores d.
void CRGVCContainer::ConnectRGDirectSpeakDist(CVString& out, unsigned int interval, unsigned int d) {
    if (interval >= 1000) {
        ConnectRGSpeakDist(out, d);
        return;
    }
    if (interval == 500) {
        // Rounds to the nearest multiple of 500, with 250 going up: 1249 gives 1000, and 1250
        // gives 1500, which with unit 2 is One, Point, Five, Kilometer. A d below 750 rounds under
        // 1000 and falls through.
        uint64_t rounded = 500 * ((static_cast<uint64_t>(d) + 250) / 500);
        // The upper bound keeps the 64-bit sum from being narrowed when d is near the top of
        // unsigned int.
        if (rounded >= 1000 && rounded <= 0xFFFFFFFFu) {
            ConnectDist_Special(out, RG_Request_MinDistUnit_2, static_cast<unsigned int>(rounded));
            return;
        }
    }
    // A step with no numeral, such as 550, leaves only Meter.
    ConnectDist_SpecialUnit(out, interval);
    ConnectVoiceCode(out, RG_VoiceCode_Meter);
}

// Every occurrence of <DIST> in s is replaced by the token string for d, so a later GetVoice
// expands it along with the rest of s.
void CRGVCContainer::ReplaceDist(CVString& s, unsigned int d) {
    CVString dist;
    ConnectRGSpeakDist(dist, d);
    static const unsigned short kMarker[] = {'<', 'D', 'I', 'S', 'T', '>', 0};
    // If dist yields a null buffer, the zero at kMarker[6] is passed instead, an empty replacement
    // that simply removes each marker.
    s.Replace(kMarker, static_cast<const unsigned short*>(dist) != nullptr ? static_cast<const unsigned short*>(dist)
                                                                           : kMarker + 6);
}

// Expands a token string built by the Connect methods into one UTF-16 text. Returns 4 when an
// output pointer is null or memory runs out, 2 for any mode other than 1, and 1 otherwise. That
// includes an empty result, which has count 0 and text untouched. On a non-empty result the caller
// receives a new NMalloc block in text and its unit count in count.
int CRGVCContainer::GetVoice(_NE_SoundMode_Enum mode, const CVString& codes, unsigned short** text,
                             unsigned int* count) const {
    if (text == nullptr || count == nullptr) return 4;
    if (mode != 1) return 2;
    UnitBuilder result;
    int length = codes.GetLength();
    int p = 0;
    // Characters outside <...> are skipped; only tokens contribute text.
    while (p < length) {
        int lt = codes.Find('<', p);
        if (lt < 0) break;
        p = lt + 1;
        int gt = codes.Find('>', p);
        // An unmatched '<' is skipped and the scan resumes one past it; every later '<' also finds
        // no '>', so the loop ends with the tokens already read.
        if (gt < 0) continue;
        p = gt + 1;
        // The marker is searched anywhere between the brackets, so "<xC:5>" also counts as a
        // phrase token. A token holding both markers is treated as a phrase token because C is
        // tried first.
        int c = FindMarker(codes, lt, gt + 1, 'C', ':');
        if (c >= 0) {
            // Digits run from after "C:" up to '>'. "<C:>" reads 0 and selects code 0, while a
            // negative, out-of-range or overflowing number leads to a null phrase.
            int64_t code = ReadDecimal([&codes](int k) { return codes.GetAt(k); }, c + 2, gt);
            const CVString* phrase =
                code >= 0 && code < RG_VoiceCode_Count ? GetPhrase(static_cast<int>(code)) : nullptr;
            // An unknown code stops the expansion but keeps what was built so far, and the call
            // still returns 1.
            if (phrase == nullptr) {
                CVLog::Log(5, "CRGVCContainer::GetVoice Error!");
                break;
            }
            // Appends GetLength units of the phrase; an empty phrase adds nothing.
            result.Append(static_cast<const unsigned short*>(*phrase), static_cast<unsigned int>(phrase->GetLength()));
            continue;
        }
        int s = FindMarker(codes, lt, gt + 1, 'S', ':');
        if (s >= 0) {
            // The body starts after "S:" and ends just before '>'.
            AppendSpecial(codes, s + 2, gt, result);
            continue;
        }
        // A token with neither marker, such as a <DIST> that was never replaced, also ends the
        // expansion with the partial text kept.
        CVLog::Log(5, "CRGVCContainer::GetVoice Error!");
        break;
    }
    *count = 0;
    // count is cleared before any early return, so failing and empty results report 0; text is
    // written only when a block is handed out.
    if (result.Failed()) return 4;
    if (result.Length() == 0) return 1;
    // count covers one unit beyond the copied text; memcpy fills only the first Length units of
    // the block.
    unsigned int units = result.Length() + 1;
    unsigned short* block = static_cast<unsigned short*>(
        NMalloc(units * static_cast<unsigned int>(sizeof(unsigned short)), __FILE__, __LINE__));
    if (block == nullptr) return 4;
    std::memcpy(block, result.Data(), result.Length() * sizeof(unsigned short));
    *text = block;
    *count = units;
    return 1;
}

}  // namespace navi
