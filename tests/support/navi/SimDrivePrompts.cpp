/*
 * Builds the drive's expected spoken prompts in order, with road names from RoadB, RoadC and
 * BackStreets. A fixed list runs from the plan through the re-route, then come three prompts for
 * each of route B's turns, then the two arrival prompts.
 */
#include "SimDrive.h"

namespace vitest {

std::vector<std::u16string> SimDrive::Prompts() const {
    const std::u16string& b = RoadB();
    const std::u16string& c = RoadC();
    std::vector<std::u16string> prompts = {
        u"路径规划成功.",
        u"行程引导开始.",
        u"九百米后向右转弯,进入" + b + u".",
        u"五百米后向右转弯,进入" + b + u".",
        u"三百米后向右转弯,进入" + b + u".",
        u"一百五十米后向右转弯,进入" + b + u".",
        u"向右转弯.",
        u"九百米后向左转弯,进入" + c + u".",
        u"前方测速点,限速六十公里.",
        u"五百米后向左转弯,进入" + c + u".",
        u"三百米后向左转弯,进入" + c + u".",
        u"一百五十米后向左转弯,进入" + c + u".",
        u"向左转弯.",
        u"三百米后到达途径点一附近.",
        u"前方到达途径点附近,途径点位于道路右侧.",
        u"前方隧道.",
        u"偏航规划中.",
        u"偏航规划成功.",
    };
    // Route B: three turns of 450 m steps, each announced at 300 m, 150 m
    // and at the turn.
    const struct {
        const char16_t* side;
        std::u16string into;
    } turns[] = {{u"左", BackStreets()[0]}, {u"左", BackStreets()[1]}, {u"右", c}};
    for (const auto& t : turns) {
        prompts.push_back(u"三百米后向" + std::u16string(t.side) + u"转弯,进入" + t.into + u".");
        prompts.push_back(u"一百五十米后向" + std::u16string(t.side) + u"转弯,进入" + t.into + u".");
        prompts.push_back(u"向" + std::u16string(t.side) + u"转弯.");
    }
    prompts.push_back(u"前方到达目的地附近,目的地位于道路右侧.");
    prompts.push_back(u"前方到达目的地,行程引导结束.");
    return prompts;
}

}  // namespace vitest
