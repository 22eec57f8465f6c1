// MvInstaller as a process: its arguments, printed lines, exit codes, the
// present-device check and its own clean-up of our packages in the INF folder.
#include "platform/process.h"
#include "platform/win32/wide.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <setupapi.h>

#include <cwctype>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using korvix::platform::narrow;
using korvix::platform::widen;

// Folder of the running test program, with its closing backslash so that names can be appended
// directly.
std::string program_dir() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string p = narrow(std::wstring(path, n));
    return p.substr(0, p.rfind('\\') + 1);
}

// These three are initialised from top to bottom, so kColumn must stay ahead of the two paths
// built from it.
const std::string kColumn = program_dir() + "Drivers\\64bitrelease\\";
const std::string kInstaller = kColumn + "MvInstaller.exe";
const std::string kDummyInf = kColumn + "HlvDummy.inf";

struct Result {
    DWORD exit_code = 0;
    std::string out;
    // The text must be followed by a line end. It therefore matches a whole line or the tail of
    // one, but not the beginning of a longer line.
    bool has(const std::string& line) const { return out.find(line + "\r\n") != std::string::npos; }
};

// Runs the installer with its output and error streams joined in one pipe, collects everything
// until the pipe closes, then fetches the exit code. If the process cannot start, the test is
// marked as failed and the result keeps its defaults, including exit code 0.
Result run_installer(const std::vector<std::string>& args) {
    std::vector<std::string> all{kInstaller};
    all.insert(all.end(), args.begin(), args.end());
    std::wstring line = widen(korvix::platform::windows_command_line(all));
    // TRUE makes the pipe handles inheritable, which the child needs for the write end. The read
    // end is taken out of inheritance again below.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, &sa, 0));
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    Result r;
    // The program path is passed apart from the command line, so blanks in the folder name cannot
    // change which file is started. CreateProcessW may write to the command line, hence the
    // mutable line.data().
    std::wstring program = widen(kInstaller);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << kInstaller << ": " << GetLastError();
        CloseHandle(read);
        CloseHandle(write);
        return r;
    }
    // The parent's copy of the write end has to go before reading. While it is open the pipe does
    // not end, and the loop below would hang after the child has exited.
    CloseHandle(write);
    char buf[4096];
    DWORD n = 0;
    // Reading comes before waiting: a child that fills the pipe blocks until someone reads, so
    // waiting first could leave both processes stuck.
    while (ReadFile(read, buf, sizeof buf, &n, nullptr) && n)
        r.out.append(buf, n);
    CloseHandle(read);
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &r.exit_code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return r;
}

constexpr DWORD kFailed = 0xFFFFFFFFu; // exit code -1

TEST(MvInstallerArguments, WrongCountPrintsOnlyTheComplaint) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"/u"}, {"/i", "a.inf", "ID", "extra"}}) {
        Result r = run_installer(args);
        EXPECT_EQ(kFailed, r.exit_code) << args.size();
        // Comparing the whole output shows that no argv lines are printed when the count is wrong.
        EXPECT_EQ("Invlid arguments\r\n", r.out);
    }
}

// Arguments with blanks, quotes and trailing backslashes reach the installer
// exactly as the tool's command line quoting sent them.
TEST(MvInstallerArguments, EchoesEveryArgumentAndRejectsUnknownForms) {
    // The last argument is say "hi" followed by a blank and two backslashes. Quoting has to double
    // those two, or they would be read together with the closing quote.
    Result r = run_installer({"/x", "C:\\A dir\\", "say \"hi\" \\\\"});
    EXPECT_EQ(kFailed, r.exit_code);
    EXPECT_EQ("argv[0] = " + kInstaller +
                  "\r\nargv[1] = /x\r\nargv[2] = C:\\A dir\\\r\nargv[3] = say \"hi\" \\\\\r\n",
              r.out);
}

TEST(MvInstallerArguments, InstallWithoutIdFailsBeforeTouchingAnything) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/i", kDummyInf}, {"/i", kDummyInf, ""}}) {
        Result r = run_installer(args);
        EXPECT_EQ(kFailed, r.exit_code);
        EXPECT_TRUE(r.has("argv[2] = " + kDummyInf));
        EXPECT_TRUE(r.has("Missing hardware id"));
        // The message of the device check contains "present", so its absence shows that the run
        // stopped before reporting on devices.
        EXPECT_EQ(std::string::npos, r.out.find("present")) << r.out;
    }
}

TEST(MvInstallerInstall, MissingInfFails) {
    Result r = run_installer({"/i", kColumn + "NoSuch.inf", "USB\\VID_3A27&PID_7350"});
    EXPECT_EQ(kFailed, r.exit_code);
    // The comparison ends at "failed: ", leaving the reason that follows open.
    EXPECT_NE(std::string::npos, r.out.find("FindFirstFile " + kColumn + "NoSuch.inf failed: ")) << r.out;
}

TEST(MvInstallerInstall, AbsentDeviceFails) {
    Result r = run_installer({"/i", kDummyInf, "usb\\vid_3a27&pid_7350"});
    EXPECT_EQ(kFailed, r.exit_code);
    // The id was given in lower case and is printed in upper case. The test relies on no such
    // device being attached to the machine.
    EXPECT_TRUE(r.has("No present device with hardware id USB\\VID_3A27&PID_7350")) << r.out;
}

TEST(MvInstallerInstall, IdTooLongForTheBufferFailsCleanly) {
    Result install = run_installer({"/i", kDummyInf, std::string(260, 'A')});
    EXPECT_EQ(kFailed, install.exit_code);
    EXPECT_TRUE(install.has("Hardware id too long: 260 characters")) << install.out;
    Result uninstall = run_installer({"/u", std::string(4000, 'A')});
    EXPECT_EQ(kFailed, uninstall.exit_code);
    EXPECT_TRUE(uninstall.has("Hardware id too long: 4000 characters")) << uninstall.out;
    // The longest id that fits goes on to the device check.
    Result longest = run_installer({"/i", kDummyInf, std::string(259, 'A')});
    EXPECT_TRUE(longest.has("No present device with hardware id " + std::string(259, 'A'))) << longest.out;
}

// First hardware id of some present device, for the install path that finds one.
std::string some_present_hardware_id() {
    // DIGCF_ALLCLASSES with a null class lists devices of every setup class; DIGCF_PRESENT keeps
    // those attached now.
    HDEVINFO devs = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (devs == INVALID_HANDLE_VALUE) return {};
    std::string found;
    SP_DEVINFO_DATA info{};
    // SetupDiEnumDeviceInfo fails unless cbSize is set beforehand.
    info.cbSize = sizeof info;
    for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInfo(devs, i, &info); ++i) {
        // The property is a list of null-terminated strings. The buffer starts zeroed and the call
        // is offered 2044 of its 2048 bytes, so the text stays terminated, and narrow() sees just
        // the first id. Devices without ids, or with a list too long for the buffer, are passed
        // over.
        wchar_t ids[1024] = {};
        if (SetupDiGetDeviceRegistryPropertyW(devs, &info, SPDRP_HARDWAREID, nullptr,
                                              reinterpret_cast<BYTE*>(ids), sizeof ids - 2 * sizeof(wchar_t),
                                              nullptr) &&
            ids[0])
            found = narrow(ids);
    }
    SetupDiDestroyDeviceInfoList(devs);
    return found;
}

TEST(MvInstallerInstall, PresentDeviceMatchesInAnyLetterCase) {
    std::string id = some_present_hardware_id();
    if (id.empty()) GTEST_SKIP() << "no present device with a hardware id";
    // Swapping the case of each letter, "USB\Vid" to "usb\vID" for example, makes an exact
    // comparison fail whatever case the system uses.
    std::string swapped = id;
    for (char& c : swapped)
        c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                        : static_cast<char>(std::toupper(c));
    Result r = run_installer({"/i", kDummyInf, swapped});
    EXPECT_EQ(0u, r.exit_code) << id << "\n" << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("No present device")) << r.out;
}

// Our packages as the system would have copied them into its INF folder.
class MvInstallerCleanup : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t windows[MAX_PATH];
        UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
        // This is the system's real INF folder, so the tests need the right to write there.
        m_dir = narrow(std::wstring(windows, n)) + "\\INF\\";
        std::random_device rd;
        // Six digits, 100000 to 999999, keep the names apart from those of installed packages,
        // which are normally numbered much lower.
        m_tag = std::to_string(rd() % 900000 + 100000);
    }
    void TearDown() override {
        // The list still holds files the installer has already removed; for those both calls
        // simply fail. Attributes are reset first because DeleteFileW refuses read-only files.
        for (const std::string& f : m_files) {
            std::wstring w = widen(f);
            SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(w.c_str());
        }
    }
    // With tag 123456, prefix "oem" and n 1 this gives "oem1234561.inf".
    std::string Name(const std::string& prefix, int n) { return prefix + m_tag + std::to_string(n) + ".inf"; }
    // Writes a small inf with two device ids and notes it for removal in TearDown. The second id
    // takes its PID from the tag, so a match printed for it must come from a file of this run. The
    // stream is a temporary, closed at the end of the statement, so the file is complete before
    // anything else touches it.
    std::string Add(const std::string& name, const std::string& catalog, bool with_pnf = false) {
        std::string path = m_dir + name;
        std::ofstream(path) << "[Version]\nSignature=\"$Windows NT$\"\nClass=USBDevice\nCatalogFile="
                            << catalog << "\n\n[DeviceList]\n%D1% = HLVDUMMY, USB\\VID_3A27&PID_7350\n"
                            << "%D2% = HLVDUMMY, USB\\VID_3A27&PID_" << m_tag.substr(0, 4)
                            << "\n\n[Strings]\nD1=\"one\"\nD2=\"two\"\n";
        m_files.push_back(path);
        if (with_pnf) {
            std::string pnf = path.substr(0, path.size() - 4) + ".PNF";
            std::ofstream(pnf) << "compiled";
            // Read-only, so that the clean-up also has to deal with a file DeleteFileW would
            // refuse.
            SetFileAttributesW(widen(pnf).c_str(), FILE_ATTRIBUTE_READONLY);
            m_files.push_back(pnf);
        }
        return path;
    }
    static bool Exists(const std::string& path) {
        return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::string m_dir, m_tag;
    std::vector<std::string> m_files;
};

TEST_F(MvInstallerCleanup, RemovesOurOemPackagesInAnyCaseAndLeavesOthers) {
    // A package goes only if both its name and its catalog are ours. The first two qualify in
    // differing letter case; the third has a foreign catalog, and the fourth has our catalog but
    // no "oem" name.
    const std::string upper = Name("oem", 1), rez = Name("OEM", 2), other = Name("oem", 3),
                      plain = Name("hlv", 4);
    const std::string upper_path = Add(upper, "HLVDUMMY64.CAT", true);
    SetFileAttributesW(widen(upper_path).c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string rez_path = Add(rez, "voruruzu32.rez");
    const std::string other_path = Add(other, "hvusbcspb.cat", true);
    const std::string plain_path = Add(plain, "hlvdummy64.cat");

    Result r = run_installer({"/u", "usb\\vid_3a27&pid_7350"});
    EXPECT_EQ(0u, r.exit_code) << r.out;

    const std::string upper_pnf = upper_path.substr(0, upper_path.size() - 4) + ".PNF";
    EXPECT_FALSE(Exists(upper_path));
    EXPECT_FALSE(Exists(upper_pnf));
    EXPECT_FALSE(Exists(rez_path));
    EXPECT_TRUE(Exists(other_path));
    EXPECT_TRUE(Exists(other_path.substr(0, other_path.size() - 4) + ".PNF"));
    EXPECT_TRUE(Exists(plain_path));

    EXPECT_TRUE(r.has("Find Matched InfFile: " + upper_path)) << r.out;
    EXPECT_TRUE(r.has("Find Matched InfFile: " + rez_path)) << r.out;
    EXPECT_TRUE(r.has("Find Matched VIDPID: USB\\VID_3A27&PID_7350")) << r.out;
    EXPECT_TRUE(r.has("Find Matched VIDPID: USB\\VID_3A27&PID_" + m_tag.substr(0, 4))) << r.out;
    // The uninstall step reports the bare file name, while the delete steps report full paths.
    EXPECT_TRUE(r.has("UninstallOEMInfFn: " + upper)) << r.out;
    EXPECT_TRUE(r.has("DeleteInfFiles: " + upper_path)) << r.out;
    EXPECT_TRUE(r.has("DeletePnfFiles: " + upper_pnf)) << r.out;
    EXPECT_TRUE(r.has("DeleteInfFiles: " + rez_path)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find(other)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find(plain)) << r.out;
}

// Expects a machine with no package of ours in its INF folder already, since any match would be
// printed.
TEST_F(MvInstallerCleanup, NothingOfOursIsNotAFailure) {
    const std::string other_path = Add(Name("oem", 5), "other.cat");
    Result r = run_installer({"/u", "USB\\VID_3A27&PID_7350"});
    EXPECT_EQ(0u, r.exit_code) << r.out;
    EXPECT_TRUE(Exists(other_path));
    EXPECT_EQ(std::string::npos, r.out.find("Find Matched")) << r.out;
}

} // namespace
