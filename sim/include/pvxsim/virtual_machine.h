// The virtual machine as one bundle for tests and pvx-sim: a base folder (Config/, Log/ and a
// com/ folder for PVX_COM_DIR), a Controller linked as COM<com_port>, optional network light
// boards and MCU lamp boards, and the two configuration files written to match them.
//
//   pvxsim::VirtualMachine vm;                 // defaults: COM5, no boards, temp base folder
//   ASSERT_TRUE(vm.Start(&err)) << err;
//   vm.ApplyEnvironment();                     // PVX_BASE_DIR, PVX_COM_DIR, PVX_NO_UI=1
//   ... load the library, PVX_MOTION_STARTUP ...
//   auto f = vm.controller().Frames().WaitFor(4, 1, 2000);
//
// Thread rules: Start/Stop/ApplyEnvironment on the test thread; the device objects are
// thread-safe. Stop() always completes; the destructor stops and removes a temp base folder.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pvxsim/capture_replay.h"
#include "pvxsim/config_writer.h"
#include "pvxsim/controller.h"
#include "pvxsim/light_board.h"
#include "pvxsim/mcu_board.h"

namespace pvxsim {

struct VirtualMachineOptions {
    int com_port = 5;            // controller COM number
    std::string base_dir;        // empty: a new folder under $TMPDIR (/tmp), removed at end
    std::string com_dir;         // empty: <base>/com
    bool keep_base_dir = false;  // keep a temp base folder after Stop (debugging)
    int light_boards = 0;        // network light boards, 0..4
    // Board i listens on prefix + (first + i); an empty prefix gives each board a loopback
    // address that is free on board_port, so runs that share the machine never collide.
    std::string board_address_prefix;
    int board_first_host = 2;
    uint16_t board_port = 8088;
    std::vector<bool> board_kind8;  // per board; missing entries = ordinary board
    int mcu_boards = 0;             // 0..2 (board A, board B)
    int mcu_com_first = 7;          // board A on COM7, board B on COM8
    bool write_config = true;       // write the two ini files at Start
    ControllerOptions controller;
    // Link timing of the boards: MCU lines paced at 2400 baud; light-board answers delayed.
    bool mcu_paced = false;
    int board_reply_delay_ms = 0;
    // A capture the controller replays (CaptureReplay); PVX_SIM_REPLAY names one, and
    // PVX_SIM_REPLAY_STOP=1 stops the replay at the first divergence.
    std::string replay;
    bool replay_stop = false;

    // The realistic machine: motion profiles and the servo (lag, overshoot, settling, noise,
    // in-position window), and the links' timing (USB frames, 2400 baud, TCP delay).
    void MakeRealistic(bool motion = true, bool links = true);
    // PVX_SIM_REALISTIC, read by every VirtualMachine (tests, pvx-sim, pvxctl's own machine):
    // "motion" or "links" makes that half realistic, any other value but "" and "0" both.
    void ApplyEnvironment();
};

class VirtualMachine {
  public:
    // The options as PVX_SIM_REALISTIC makes them (VirtualMachineOptions::ApplyEnvironment).
    explicit VirtualMachine(VirtualMachineOptions options = {});
    ~VirtualMachine();
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;

    // The configuration to be written at Start; change it before Start (or call WriteConfig).
    ConfigWriter& config() { return config_; }
    // Creates the folders, starts the devices, links the COM ports, writes the configuration.
    bool Start(std::string* error = nullptr);
    void Stop();
    // Rewrites the two ini files from config().
    bool WriteConfig(std::string* error = nullptr);
    // setenv PVX_BASE_DIR, PVX_COM_DIR and PVX_NO_UI=1 for this process.
    void ApplyEnvironment() const;
    // "PVX_BASE_DIR=... PVX_COM_DIR=... PVX_NO_UI=1" for a shell.
    std::string EnvironmentText() const;

    Controller& controller() { return *controller_; }
    LightBoard& board(int i) { return *boards_.at(static_cast<size_t>(i)); }
    McuBoard& mcu(int i) { return *mcus_.at(static_cast<size_t>(i)); }
    int board_count() const { return static_cast<int>(boards_.size()); }
    int mcu_count() const { return static_cast<int>(mcus_.size()); }
    // The replay of options().replay; null without one.
    CaptureReplay* replay() { return replay_.get(); }

    const std::string& BaseDir() const { return base_dir_; }
    const std::string& ComDir() const { return com_dir_; }
    std::string ConfigDir() const { return base_dir_ + "/Config"; }
    std::string LogDir() const { return base_dir_ + "/Log"; }
    // Path of today's motion log, <base>/Log/<YYYY-MM-DD>.KV8_LX9.Log (local date).
    std::string MotionLogPath() const;
    const VirtualMachineOptions& options() const { return options_; }

  private:
    // The base, Config/ and com/ folders (a temp base when none is given).
    bool MakeFolders(std::string* error);
    // Starts the controller and the boards and links their COM ports.
    bool StartDevices(std::string* error);

    VirtualMachineOptions options_;
    ConfigWriter config_;
    std::unique_ptr<Controller> controller_;
    std::vector<std::unique_ptr<LightBoard>> boards_;
    std::vector<std::unique_ptr<McuBoard>> mcus_;
    std::shared_ptr<CaptureReplay> replay_;
    std::string base_dir_, com_dir_;
    bool temp_base_ = false;
    bool started_ = false;
};

}  // namespace pvxsim
