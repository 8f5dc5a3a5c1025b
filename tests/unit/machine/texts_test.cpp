/*
 * Decodes each GBK message constant to UTF-8 with iconv and compares it with the Chinese written
 * out in this source, so a damaged byte shows as a readable difference. Each table row also
 * carries its constant's name, which becomes the name of its test. When decoding is impossible the
 * helper returns a marker in angle brackets, and the comparison fails with that marker in its
 * output.
 */
#include "machine/texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// Decodes GBK bytes to UTF-8 with iconv.
std::string GbkToUtf8(const char* gbk) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
    // Two GBK bytes typically become three in UTF-8, so four per input byte leaves ample room.
    std::string in(gbk), out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "<invalid GBK>";
    // iconv lowers outLeft by what it wrote. For "1、" the 3 input bytes give a 16-byte buffer, 12
    // stay free, and the result is cut to 4.
    out.resize(out.size() - outLeft);
    return out;
}

struct TextCase {
    const char* gbk;
    const char* utf8;
    const char* name;  // the constant's own name
};
// A case per constant, named after it.
#define TEXT_CASE(constant, utf8) \
    { pvx::texts::constant, utf8, #constant }
const TextCase kTextCases[] = {
    TEXT_CASE(kTextConfigIniMissing, "LX9_Config.ini文件不存在！"),
    TEXT_CASE(kTextMotionIniMissing, "LX9_Motion.ini文件不存在！"),
    TEXT_CASE(kTextControllerOpenFailed, "LX9控制器打开失败,串口"),
    TEXT_CASE(kTextLightBoardOpenFailed, "光源板打开网口失败"),
    TEXT_CASE(kTextControllerDisconnected, "LX9控制器已断开连接"),
    TEXT_CASE(kTextHomeTimeout, "回家超时"),
    TEXT_CASE(kTextHomeAxis1, "1、"),
    TEXT_CASE(kTextHomeAxis2, "2、"),
    TEXT_CASE(kTextHomeAxis3, "3、"),
    TEXT_CASE(kTextHomeAxis4, "4、"),
    TEXT_CASE(kTextHomeAxesFailed, "轴回家失败!"),
    TEXT_CASE(kTextDoEventsException, "DoEvents_异常"),
    TEXT_CASE(kTextJobPositionBelowZero, "开始前请确认当前位置大于零！"),
    TEXT_CASE(kTextLightBoardDisconnected, "光源板已断开连接"),
    TEXT_CASE(kTextNowaitTimeout, "Nowait_LX9定位超时!"),
    TEXT_CASE(kTextMcuPortOpenFailed, "号端口MCU串口控制器打开失败"),
    TEXT_CASE(kTextHidOpenFailed, "STM32 USB模式打开失败"),
    TEXT_CASE(kTextSafetyTripped, "急停或安全门或安全光幕触发！"),
    TEXT_CASE(kTextJoystickLost, "摇杆已断开连接"),
};
#undef TEXT_CASE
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
