// The virtual machine library: controller, light boards, MCU boards, frame text, config files.
#pragma once
#include "pvxsim/config_writer.h"
#include "pvxsim/controller.h"
#include "pvxsim/describe.h"
#include "pvxsim/frame_log.h"
#include "pvxsim/light_board.h"
#include "pvxsim/mcu_board.h"
#include "pvxsim/pty_device.h"
#include "pvxsim/virtual_machine.h"
