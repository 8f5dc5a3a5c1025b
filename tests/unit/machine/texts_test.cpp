#include "machine/texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// Decodes GBK bytes to UTF-8 with iconv.
std::string GbkToUtf8(const char* gbk) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
    std::string in(gbk), out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "<invalid GBK>";
    out.resize(out.size() - outLeft);
    return out;
}

struct TextCase {
    const char* gbk;
    const char* utf8;
    const char* name;  // the constant's own name
};
const TextCase kTextCases[] = {
    {pvx::texts::kTextConfigIniMissing, "LX9_Config.ini文件不存在！", "kTextConfigIniMissing"},
    {pvx::texts::kTextMotionIniMissing, "LX9_Motion.ini文件不存在！", "kTextMotionIniMissing"},
    {pvx::texts::kTextControllerOpenFailed, "LX9控制器打开失败,串口", "kTextControllerOpenFailed"},
    {pvx::texts::kTextLightBoardOpenFailed, "光源板打开网口失败", "kTextLightBoardOpenFailed"},
    {pvx::texts::kTextControllerDisconnected, "LX9控制器已断开连接", "kTextControllerDisconnected"},
    {pvx::texts::kTextHomeTimeout, "回家超时", "kTextHomeTimeout"},
    {pvx::texts::kTextHomeAxis1, "1、", "kTextHomeAxis1"},
    {pvx::texts::kTextHomeAxis2, "2、", "kTextHomeAxis2"},
    {pvx::texts::kTextHomeAxis3, "3、", "kTextHomeAxis3"},
    {pvx::texts::kTextHomeAxis4, "4、", "kTextHomeAxis4"},
    {pvx::texts::kTextHomeAxesFailed, "轴回家失败!", "kTextHomeAxesFailed"},
    {pvx::texts::kTextDoEventsException, "DoEvents_异常", "kTextDoEventsException"},
    {pvx::texts::kTextJobPositionBelowZero, "开始前请确认当前位置大于零！",
     "kTextJobPositionBelowZero"},
    {pvx::texts::kTextLightBoardDisconnected, "光源板已断开连接", "kTextLightBoardDisconnected"},
    {pvx::texts::kTextNowaitTimeout, "Nowait_LX9定位超时!", "kTextNowaitTimeout"},
    {pvx::texts::kTextMcuPortOpenFailed, "号端口MCU串口控制器打开失败", "kTextMcuPortOpenFailed"},
    {pvx::texts::kTextHidOpenFailed, "STM32 USB模式打开失败", "kTextHidOpenFailed"},
    {pvx::texts::kTextSafetyTripped, "急停或安全门或安全光幕触发！", "kTextSafetyTripped"},
    {pvx::texts::kTextJoystickLost, "摇杆已断开连接", "kTextJoystickLost"},
};
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class GbkText : public ::testing::TestWithParam<TextCase> {};

TEST_P(GbkText, DecodesToItsChinese) {
    EXPECT_EQ(GbkToUtf8(GetParam().gbk), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, GbkText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
