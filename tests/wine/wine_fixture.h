// A Wine prefix of a test's own, for the Linux programs that run Windows programs under Wine:
// made with wineboot once, programs run in it with a time limit, its wineserver ended and its
// folder removed at the end.
//
//   winetest::WinePrefix wine;
//   ASSERT_TRUE(wine.Boot("/tmp/pvx-wine-XXXXXX")) << wine.Error();
//   wine.LinkCom(5, vm.controller().SlavePath());
//   auto r = wine.RunExe(program, args, "PVX_NO_UI=1");
#pragma once
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.h"
#include "wine_shell.h"

namespace winetest {

class WinePrefix {
  public:
    struct Run {
        int rc = -1;
        std::string out;
        std::string err;  // standard error when it was kept apart
    };

    WinePrefix() = default;
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;
    ~WinePrefix() { Remove(); }

    // Makes the folder from a mkdtemp template and boots the prefix inside it.
    bool Boot(const std::string& folderTemplate) {
        std::string tmpl = folderTemplate;
        if (mkdtemp(tmpl.data()) == nullptr) {
            error_ = "mkdtemp failed for " + folderTemplate;
            return false;
        }
        root_ = tmpl;
        std::string out;
        const int rc =
            pvx::test::RunShell(Env() + "timeout -k 5 180 " PVX_WINE64 " wineboot -i 2>&1", &out);
        if (rc != 0) error_ = "wineboot failed (" + std::to_string(rc) + "): " + out;
        return rc == 0;
    }
    // Ends the prefix's wineserver and removes the folder; also done by the destructor.
    void Remove() {
        if (root_.empty()) return;
        std::string ignored;
        pvx::test::RunShell(Env() + "timeout -k 5 30 " PVX_WINESERVER " -k 2>&1", &ignored);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        root_.clear();
    }

    const std::string& Error() const { return error_; }
    // The folder that holds the prefix; tests may keep their own files there.
    const std::string& Root() const { return root_; }
    std::string Prefix() const { return root_ + "/prefix"; }
    // The assignments every command in the prefix starts with.
    std::string Env() const { return "WINEPREFIX=" + Quote(Prefix()) + " WINEDEBUG=-all "; }

    // Points the prefix's COMn at a pty (throws when the link cannot be made).
    void LinkCom(int port, const std::string& pty) const {
        const std::string dir = Prefix() + "/dosdevices";
        const std::string link = dir + "/com" + std::to_string(port);
        std::filesystem::create_directories(dir);
        std::error_code ec;
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(pty, link);
    }

    // Runs a Windows program under Wine, ended after timeoutS. args: quoted already; env: more
    // assignments; errFile: standard error goes there (CR LF made LF) instead of into out.
    Run RunExe(const std::string& program, const std::string& args, const std::string& env = "",
               int timeoutS = 60, const std::string& errFile = "") const {
        Run r;
        const std::string cmd = Env() + env + " timeout -k 5 " + std::to_string(timeoutS) +
                                " " PVX_WINE64 " " + Quote(program) + " " + args +
                                (errFile.empty() ? " 2>&1" : " 2>" + Quote(errFile));
        r.rc = pvx::test::RunShell(cmd, &r.out);
        if (!errFile.empty()) {
            std::ifstream in(errFile, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            r.err = s.str();
            // The C runtime's text mode ends the DLL's lines with CR LF.
            r.err.erase(std::remove(r.err.begin(), r.err.end(), '\r'), r.err.end());
        }
        return r;
    }

  private:
    std::string root_;
    std::string error_;
};

}  // namespace winetest
