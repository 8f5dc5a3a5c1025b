// Operator texts of the host events and message boxes, in GBK (code page 936).
// Each literal is byte-escaped; its Chinese is in the comment beside it.
#pragma once

namespace pvx::texts {

// The escapes fix the GBK bytes whatever encoding the compiler assumes for the source. Each
// Chinese character takes two bytes: this text is 14 ASCII bytes plus 12, so 26, well inside the
// 254 that FillEvent copies.
inline constexpr char kTextConfigIniMissing[] =
    "LX9_Config.ini\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xA1";  // LX9_Config.ini文件不存在！
inline constexpr char kTextMotionIniMissing[] =
    "LX9_Motion.ini\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xA1";  // LX9_Motion.ini文件不存在！
inline constexpr char kTextControllerOpenFailed[] =
    "LX9\xBF\xD8\xD6\xC6\xC6\xF7\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC,\xB4\xAE\xBF\xDA";  // LX9控制器打开失败,串口
inline constexpr char kTextLightBoardOpenFailed[] =
    "\xB9\xE2\xD4\xB4\xB0\xE5\xB4\xF2\xBF\xAA\xCD\xF8\xBF\xDA\xCA\xA7\xB0\xDC";  // 光源板打开网口失败
// Sent with the error event when a send reports the controller lost.
inline constexpr char kTextControllerDisconnected[] =
    "LX9\xBF\xD8\xD6\xC6\xC6\xF7\xD2\xD1\xB6\xCF\xBF\xAA\xC1\xAC\xBD\xD3";  // LX9控制器已断开连接
inline constexpr char kTextHomeTimeout[] = "\xBB\xD8\xBC\xD2\xB3\xAC\xCA\xB1";  // 回家超时
// The digit stands before the escapes on purpose: a hex escape takes in every hex digit that
// follows it, so a digit placed after one would change the byte.
inline constexpr char kTextHomeAxis1[] = "1\xA1\xA2";                           // 1、
inline constexpr char kTextHomeAxis2[] = "2\xA1\xA2";                           // 2、
inline constexpr char kTextHomeAxis3[] = "3\xA1\xA2";                           // 3、
inline constexpr char kTextHomeAxis4[] = "4\xA1\xA2";                           // 4、
// Begins with the word for axis, so it reads on from the numbered fragments: 1 and 3 in front of
// it give 1、3、轴回家失败!
inline constexpr char kTextHomeAxesFailed[] =
    "\xD6\xE1\xBB\xD8\xBC\xD2\xCA\xA7\xB0\xDC!";                               // 轴回家失败!
inline constexpr char kTextDoEventsException[] = "DoEvents_\xD2\xEC\xB3\xA3";  // DoEvents_异常
inline constexpr char kTextJobPositionBelowZero[] =
    "\xBF\xAA\xCA\xBC\xC7\xB0\xC7\xEB\xC8\xB7\xC8\xCF\xB5\xB1\xC7\xB0\xCE\xBB\xD6\xC3\xB4\xF3\xD3"
    "\xDA\xC1\xE3\xA3\xA1";  // 开始前请确认当前位置大于零！
inline constexpr char kTextLightBoardDisconnected[] =
    "\xB9\xE2\xD4\xB4\xB0\xE5\xD2\xD1\xB6\xCF\xBF\xAA\xC1\xAC\xBD\xD3";  // 光源板已断开连接
inline constexpr char kTextNowaitTimeout[] =
    "Nowait_LX9\xB6\xA8\xCE\xBB\xB3\xAC\xCA\xB1!";  // Nowait_LX9定位超时!
// MCU can follow the escape directly because M is no hex digit. A letter from A to F there would
// need the literal split in two.
inline constexpr char kTextMcuPortOpenFailed[] =
    "\xBA\xC5\xB6\xCB\xBF\xDAMCU\xB4\xAE\xBF\xDA\xBF\xD8\xD6\xC6\xC6\xF7\xB4\xF2\xBF\xAA\xCA\xA7"
    "\xB0\xDC";  // 号端口MCU串口控制器打开失败
inline constexpr char kTextHidOpenFailed[] =
    "STM32 USB\xC4\xA3\xCA\xBD\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC";  // STM32 USB模式打开失败
inline constexpr char kTextSafetyTripped[] =
    "\xBC\xB1\xCD\xA3\xBB\xF2\xB0\xB2\xC8\xAB\xC3\xC5\xBB\xF2\xB0\xB2\xC8\xAB\xB9\xE2\xC4\xBB\xB4"
    "\xA5\xB7\xA2\xA3\xA1";  // 急停或安全门或安全光幕触发！
inline constexpr char kTextJoystickLost[] =
    "\xD2\xA1\xB8\xCB\xD2\xD1\xB6\xCF\xBF\xAA\xC1\xAC\xBD\xD3";  // 摇杆已断开连接

}  // namespace pvx::texts
