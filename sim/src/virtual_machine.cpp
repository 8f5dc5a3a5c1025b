/*
 * Builds one virtual machine from a controller, light boards and MCU boards, and gives a program
 * what it needs to find them: folders, COM links, a configuration and environment variables. The
 * constructor merges environment settings into the options before it creates the devices. Start
 * then makes the folders, starts the devices and writes the configuration; Stop undoes this and
 * may be repeated. When a capture is named, one shared replay object is hooked into the controller
 * and the light boards to answer their frames.
 */
#include "pvxsim/virtual_machine.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "posix_io.h"

namespace pvxsim {

namespace {

// A 127.a.b.c address (a >= 1, away from the fixed 127.0.0.x ones) nobody listens on at port.
std::string FreeLoopbackAddress(uint16_t port) {
    std::random_device seed;
    std::mt19937 rng(seed());
    std::uniform_int_distribution<int> a(1, 254), b(0, 255), c(1, 254);
    std::string ip;
    for (int attempt = 0; attempt < 64; ++attempt) {
        ip = "127." + std::to_string(a(rng)) + "." + std::to_string(b(rng)) + "." +
             std::to_string(c(rng));
        // Listening is itself the test; the socket is closed again so the board can take the
        // address. After 64 failed tries the last address is returned as it is.
        int fd = io::ListenTcp(ip, port, nullptr);
        if (fd >= 0) {
            io::CloseFd(&fd);
            break;
        }
    }
    return ip;
}

}  // namespace

void VirtualMachineOptions::MakeRealistic(bool motion, bool links) {
    if (motion) {
        controller.profile.enabled = true;
        ServoOptions& s = controller.servo;
        s.enabled = true;
        s.noise_counts = 1.0;
        s.in_position_counts = 100;
    }
    if (links) {
        controller.usb_frames = true;
        controller.reply_delay_us = 250;
        mcu_paced = true;
        board_reply_delay_ms = 2;
    }
}

void VirtualMachineOptions::ApplyEnvironment() {
    // An empty value counts as unset and leaves the option alone.
    if (const char* r = std::getenv("PVX_SIM_REPLAY"); r != nullptr && *r != '\0') replay = r;
    if (const char* s = std::getenv("PVX_SIM_REPLAY_STOP"); s != nullptr) replay_stop = *s == '1';
    const char* v = std::getenv("PVX_SIM_REALISTIC");
    if (v == nullptr || *v == '\0' || std::string(v) == "0") return;
    // "motion" turns on only the motion half and "links" only the link half; other values, such as
    // 1, turn on both.
    const std::string half = v;
    MakeRealistic(half != "links", half != "motion");
}

namespace {

VirtualMachineOptions WithEnvironment(VirtualMachineOptions o) {
    o.ApplyEnvironment();
    return o;
}

}  // namespace

VirtualMachine::VirtualMachine(VirtualMachineOptions options)
    : options_(WithEnvironment(std::move(options))), config_(options_.com_port) {
    if (!options_.replay.empty()) {
        replay_ = std::make_shared<CaptureReplay>(options_.replay_stop);
        // Must be set before the controller is built from these options, while Bind needs the
        // finished controller. The hook shares ownership, so the replay lives as long as the hook
        // does.
        options_.controller.answer_hook = [r = replay_](const uint8_t* f, int64_t t) {
            return r->OnFrame(f, t);
        };
    }
    controller_ = std::make_unique<Controller>(options_.controller);
    if (replay_) replay_->Bind(controller_.get());
    std::vector<std::string> addresses;
    for (int i = 0; i < options_.light_boards && i < 4; ++i) {
        // With a prefix the addresses count up: "127.0.0." and first host 20 give board 1 the
        // address 127.0.0.21.
        const std::string ip =
            options_.board_address_prefix.empty()
                ? FreeLoopbackAddress(options_.board_port)
                : options_.board_address_prefix + std::to_string(options_.board_first_host + i);
        auto b = std::make_unique<LightBoard>(ip, options_.board_port);
        if (replay_)
            b->SetAnswerHook(
                [r = replay_, i](const uint8_t* f, int64_t, std::vector<uint8_t>* reply,
                                 int* delay_ms) { return r->OnBoardFrame(i, f, reply, delay_ms); });
        // A list shorter than the number of boards leaves the remaining ones false.
        const bool kind8 = static_cast<size_t>(i) < options_.board_kind8.size() &&
                           options_.board_kind8[static_cast<size_t>(i)];
        b->SetKind8(kind8);
        b->SetReplyDelayMs(options_.board_reply_delay_ms);
        addresses.push_back(kind8 ? "8:" + ip : ip);
        boards_.push_back(std::move(b));
    }
    if (!addresses.empty()) config_.SetLightBoards(addresses);
    for (int i = 0; i < options_.mcu_boards && i < 2; ++i) {
        mcus_.push_back(std::make_unique<McuBoard>(options_.mcu_paced));
        config_.SetMcuBoard(i == 0 ? 'A' : 'B', options_.mcu_com_first + i);
    }
}

VirtualMachine::~VirtualMachine() {
    Stop();
}

bool VirtualMachine::Start(std::string* error) {
    if (started_) return true;
    if (!MakeFolders(error)) return false;
    started_ = true;  // from here Stop() cleans up whatever started
    if (!StartDevices(error) || (options_.write_config && !WriteConfig(error))) {
        Stop();
        return false;
    }
    return true;
}

bool VirtualMachine::MakeFolders(std::string* error) {
    namespace fs = std::filesystem;
    base_dir_ = options_.base_dir;
    // Remembered so that Stop deletes only a base folder made here, never one the caller named.
    temp_base_ = base_dir_.empty();
    if (temp_base_) {
        base_dir_ = io::MakeTempDir("pvxsim-");
        if (base_dir_.empty()) {
            if (error) *error = "cannot create a temporary base folder";
            return false;
        }
    }
    com_dir_ = options_.com_dir.empty() ? base_dir_ + "/com" : options_.com_dir;
    std::error_code ec;
    fs::create_directories(com_dir_, ec);
    fs::create_directories(base_dir_ + "/Config", ec);
    if (ec) {
        if (error) *error = "create " + com_dir_ + ": " + ec.message();
        return false;
    }
    return true;
}

bool VirtualMachine::StartDevices(std::string* error) {
    if (replay_) {
        // The capture is loaded before any device runs, so the first request can already be
        // answered from it.
        if (!replay_->Load(options_.replay, error)) return false;
        replay_->Start();
    }
    if (!controller_->Start(error) || !controller_->LinkCom(com_dir_, options_.com_port, error))
        return false;
    for (auto& b : boards_)
        if (!b->Start(error)) return false;
    for (size_t i = 0; i < mcus_.size(); ++i) {
        const int com = options_.mcu_com_first + static_cast<int>(i);
        if (!mcus_[i]->Start(error) || !mcus_[i]->LinkCom(com_dir_, com, error)) return false;
    }
    return true;
}

void VirtualMachine::Stop() {
    if (!started_) return;
    // Cleared first, so the destructor's call after an explicit Stop, or after a failed Start,
    // returns at once.
    started_ = false;
    for (auto& m : mcus_) m->Stop();
    for (auto& b : boards_) b->Stop();
    if (replay_) replay_->Stop();
    controller_->Stop();
    if (temp_base_ && !options_.keep_base_dir) io::RemovePath(base_dir_);
}

bool VirtualMachine::WriteConfig(std::string* error) {
    return config_.Write(base_dir_, error);
}

// Sets this process's variables, whereas the options' method of the same name reads them. Call it
// after Start, which fills in the folders; EnvironmentText lists the same three and must be kept
// in step.
void VirtualMachine::ApplyEnvironment() const {
    io::SetEnv("PVX_BASE_DIR", base_dir_);
    io::SetEnv("PVX_COM_DIR", com_dir_);
    io::SetEnv("PVX_NO_UI", "1");
}

std::string VirtualMachine::EnvironmentText() const {
    return "PVX_BASE_DIR=" + base_dir_ + " PVX_COM_DIR=" + com_dir_ + " PVX_NO_UI=1";
}

// Uses the local date at the time of the call, so the path changes at local midnight.
std::string VirtualMachine::MotionLogPath() const {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[64];
    std::strftime(name, sizeof name, "%Y-%m-%d.KV8_LX9.Log", &tm);
    return LogDir() + "/" + name;
}

}  // namespace pvxsim
