#include "runtimes/runtime_installers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/system_folders.h"
#include "platform/temp_folder.h"
#include "signing_authority.h"
#include "support/scratch_folder.h"
#include "test_pe.h"
#include "velmora/content_service/loopback.h"
#include "velmora/os_error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::runtimes {
namespace {

constexpr const char* PUBLISHER = "Velmora Test Publisher";
constexpr const char* DIRECTX_PATH = "/download/1/7/1/1718CCC7-BB6B-41F8-BE76-FA4DFA4C770F/dxwebsetup.exe";
constexpr const char* VCREDIST_PATH = "/vs/17/release/vc_redist.x86.exe";

// Runs a downloaded installer as the native stand-in program: the stand-in gets the installer's
// arguments, exits with the code chosen for that installer and, on request, creates a runtime file
// as a real installer would.
class StandInRunner : public InstallerRunner {
 public:
  struct Behaviour {
    int exit_code = 0;
    std::optional<std::filesystem::path> installs;
  };
  struct Run {
    std::filesystem::path program;
    std::vector<unsigned char> bytes;  // the file as it was when it was started
  };

  explicit StandInRunner(std::filesystem::path record_file) : record_file_(std::move(record_file)) {}

  Result<platform::ExitStatus> run(const std::filesystem::path& program,
                                   const std::vector<std::string>& args) const override {
    {
      const std::lock_guard lock(mutex_);
      runs_.push_back({program, testing::read_bytes(program)});
    }
    const Behaviour behaviour = behaviours.at(program.filename().string());
    platform::ProcessInvocation invocation;
    invocation.program = VELMORA_INSTALLER_STANDIN;
    invocation.args = {record_file_.string(), std::to_string(behaviour.exit_code),
                       behaviour.installs ? behaviour.installs->string() : "-"};
    invocation.args.insert(invocation.args.end(), args.begin(), args.end());
    invocation.output = platform::ChildOutput::Discard;
    auto ended = platform::run_process(invocation);
    if (!ended) return make_error(std::move(ended).error());
    return ended->status;
  }

  std::vector<Run> runs() const {
    const std::lock_guard lock(mutex_);
    return runs_;
  }
  std::string record() const {
    std::ifstream in(record_file_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::map<std::string, Behaviour> behaviours;

 private:
  std::filesystem::path record_file_;
  mutable std::mutex mutex_;
  mutable std::vector<Run> runs_;
};

// The content service stand-in behind the built-in installer addresses, serving installers signed
// by the test publisher; a game folder without runtimes and a system root where the stand-in
// installers put them.
// Plenty of free space on every volume, whatever the machine running the tests has left: the
// pre-flight checks' details then always begin "Pre-flight OK".
class AmpleDiskSpace : public DiskSpaceSource {
 public:
  Result<std::uint64_t> user_free_bytes(const std::string& /*path*/) const override { return FREE; }
  std::vector<platform::MountedDisk> disks() const override { return {}; }
  std::optional<std::filesystem::path> current_folder() const override { return std::nullopt; }
  static constexpr std::uint64_t FREE = 50ULL << 30U;
};

class RuntimeInstallersTest : public ::testing::Test {
 protected:
  // The signing chain is the suite's: Windows decides by the root store, and a process reads it once.
  static void SetUpTestSuite() { suite_ = std::make_unique<testing::TrustedSigningChain>(PUBLISHER); }
  static void TearDownTestSuite() { suite_.reset(); }
  void SetUp() override {
    for (const auto& folder : {release() / "runtimes", game(), scratch_ / "tls", scratch_ / "pki"}) {
      std::filesystem::create_directories(folder);
    }
    // The installers' folder must be private to the user: by its mode on Linux; on Windows by its
    // ACL, which the temporary folder service makes.
#ifdef _WIN32
    auto made = platform::user_temp_folder(platform::TempFolderSources{std::nullopt, scratch_.path()});
    ASSERT_TRUE(made.ok()) << made.error();
    temp_ = std::move(made).value();
#else
    temp_ = scratch_ / "tmp";
    std::filesystem::create_directories(temp_);
    std::filesystem::permissions(temp_, std::filesystem::perms::owner_all);
#endif
    platform::set_system_root(scratch_ / "root");
    std::filesystem::create_directories(system_folder());
    serve("dxwebsetup.exe", signed_image("directx"));
    serve("vc_redist.x86.exe", signed_image("vcredist"));
    auto started = content_service::LoopbackService::start(release(), scratch_ / "tls");
    ASSERT_TRUE(started.ok()) << started.error();
    service_ = std::move(started).value();

    runner_.behaviours["dxwebsetup.exe"] = {0, system_folder() / "d3dx9_43.dll"};
    runner_.behaviours["vc_redist.x86.exe"] = {0, system_folder() / "vcruntime140.dll"};
    options_.signature = {chain_.anchors, PUBLISHER};
    options_.temp_folder = temp();
    options_.runner = &runner_;
    options_.disk_space = &disk_space_;
  }
  void TearDown() override {
    platform::set_system_root(std::nullopt);
  }

  std::filesystem::path release() const {
    return scratch_ / "release";
  }
  std::filesystem::path game() const {
    return scratch_ / "game";
  }
  const std::filesystem::path& temp() const {
    return temp_;
  }
  std::filesystem::path system_folder() const {
    return scratch_ / "root" / "drive_c" / "Windows" / "SysWOW64";
  }

  // A test image with its own marker, signed as `signer` (the test publisher when not given).
  std::filesystem::path signed_image(const std::string& marker, const testing::Credential* signer = nullptr,
                                     const testing::SignOptions* options = nullptr) {
    const auto plain = scratch_ / (marker + ".plain.exe");
    const auto out = scratch_ / (marker + ".exe");
    testing::write_bytes(plain, testing::minimal_pe32(marker));
    testing::sign_pe(plain, out, signer != nullptr ? *signer : chain_.publisher,
                     options != nullptr ? *options : chain_.chained());
    return out;
  }
  // Removed first: MinGW-w64's copy_file refuses to overwrite ("File exists") even when told to.
  void serve(const std::string& name, const std::filesystem::path& file) {
    std::filesystem::remove(release() / "runtimes" / name);
    std::filesystem::copy_file(file, release() / "runtimes" / name);
  }
  std::vector<unsigned char> served(const std::string& name) const {
    return testing::read_bytes(release() / "runtimes" / name);
  }
  std::size_t requests(const char* path) const {
    return service_->service().request_count(path);
  }
  bool in_temp(const char* name) const {
    return std::filesystem::exists(temp() / name);
  }

  std::string failure() {
    auto result = install_missing_runtimes(game().string(), options_);
    return result.ok() ? "succeeded" : result.error();
  }

  testing::ScratchFolder scratch_;
  std::filesystem::path temp_;
  static inline std::unique_ptr<testing::TrustedSigningChain> suite_;
  const testing::SigningChain& chain_ = suite_->chain;
  std::unique_ptr<content_service::LoopbackService> service_;
  StandInRunner runner_{scratch_ / "record.txt"};
  AmpleDiskSpace disk_space_;
  InstallerOptions options_;
};

TEST_F(RuntimeInstallersTest, InstallsBothInOrderAndAnswersAFreshCheck) {
  const auto result = install_missing_runtimes(game().string(), options_);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->has_directx);
  EXPECT_TRUE(result->has_vcredist);
  EXPECT_EQ(runner_.record(), "run stdin=0 [/Q]\nrun stdin=0 [/install] [/quiet] [/norestart]\n");
  const auto runs = runner_.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].program, temp() / "dxwebsetup.exe");
  EXPECT_EQ(runs[0].bytes, served("dxwebsetup.exe"));
  EXPECT_EQ(runs[1].program, temp() / "vc_redist.x86.exe");
  EXPECT_EQ(runs[1].bytes, served("vc_redist.x86.exe"));
  EXPECT_FALSE(in_temp("dxwebsetup.exe"));
  EXPECT_FALSE(in_temp("vc_redist.x86.exe"));
  EXPECT_EQ(requests(DIRECTX_PATH), 1u);
  EXPECT_EQ(requests(VCREDIST_PATH), 1u);
}

TEST_F(RuntimeInstallersTest, OnlyWhatTheFirstCheckFindsMissing) {
  std::ofstream(game() / "d3dx9_43.dll") << "present";
  std::ofstream(game() / "vcruntime140.dll") << "present";
  const auto both_present = install_missing_runtimes(game().string(), options_);
  ASSERT_TRUE(both_present.ok()) << both_present.error();
  EXPECT_TRUE(both_present->has_directx && both_present->has_vcredist);
  EXPECT_EQ(both_present->details,
            "Pre-flight OK. Free disk: 50.0 GB. DirectX 9 & VC++ 2015-2022 x86 verified.");
  EXPECT_EQ(requests(DIRECTX_PATH) + requests(VCREDIST_PATH), 0u);

  std::filesystem::remove(game() / "vcruntime140.dll");
  const auto vcredist_only = install_missing_runtimes(game().string(), options_);
  ASSERT_TRUE(vcredist_only.ok()) << vcredist_only.error();
  EXPECT_EQ(requests(DIRECTX_PATH), 0u);
  EXPECT_EQ(requests(VCREDIST_PATH), 1u);
  EXPECT_EQ(runner_.record(), "run stdin=0 [/install] [/quiet] [/norestart]\n");
}

TEST_F(RuntimeInstallersTest, NonZeroExitFailsAfterDeletingTheInstaller) {
  runner_.behaviours["dxwebsetup.exe"].exit_code = 194;  // what Windows' 3010 "restart needed" leaves here
  EXPECT_EQ(failure(), "DirectX setup returned non-zero status");
  EXPECT_FALSE(in_temp("dxwebsetup.exe"));
  EXPECT_EQ(requests(VCREDIST_PATH), 0u);  // the first failure ends the command

  runner_.behaviours["dxwebsetup.exe"].exit_code = 0;
  runner_.behaviours["vc_redist.x86.exe"].exit_code = 1;
  EXPECT_EQ(failure(), "VC++ redist setup returned non-zero status");
  EXPECT_FALSE(in_temp("vc_redist.x86.exe"));
}

TEST_F(RuntimeInstallersTest, StatusOutsideSuccessNamesTheRuntime) {
  service_->service().set_fault(DIRECTX_PATH, {.status = 404});
  EXPECT_EQ(failure(), "DirectX CDN returned HTTP 404 Not Found");
  EXPECT_EQ(requests(VCREDIST_PATH), 0u);
  EXPECT_TRUE(runner_.runs().empty());

  service_->service().clear_faults();
  service_->service().set_fault(VCREDIST_PATH, {.status = 599});
  EXPECT_EQ(failure(), "VC++ redist CDN returned HTTP 599 <unknown status code>");
}

TEST_F(RuntimeInstallersTest, InstallersWhoseSignatureFailsAreDeletedAndNeverRun) {
  const auto unknown_root = testing::issue_certificate(
      scratch_ / "pki", "unknown-root", {"Unknown Root", "Unknown", testing::CertUse::Authority});
  const auto impostor = testing::issue_certificate(scratch_ / "pki", "impostor",
                                                   {"Impostor Code Signing", PUBLISHER}, &unknown_root);
  const auto other = testing::issue_certificate(
      scratch_ / "pki", "other", {"Other Code Signing", "Other Publisher"}, &chain_.intermediate);
  const auto changed = signed_image("changed");
  testing::flip_byte(changed, testing::MINIMAL_PE32_SECTION_OFFSET + 2);
  const auto unsigned_image = scratch_ / "unsigned.exe";
  testing::write_bytes(unsigned_image, testing::minimal_pe32("unsigned"));
  const testing::SignOptions alone;

  const struct {
    std::filesystem::path file;
    std::string reason;
  } cases[] = {
      {unsigned_image, "the file carries no signature"},
      {changed, "the file's digest does not match its signature"},
      {signed_image("other", &other), "the signer is not Velmora Test Publisher"},
      {signed_image("impostor", &impostor, &alone),
       testing::not_chained("unable to get local issuer certificate", testing::CERT_E_CHAINING_CODE)},
  };
  for (const auto& c : cases) {
    serve("dxwebsetup.exe", c.file);
    EXPECT_EQ(failure(), "DirectX installer signature check failed: " + c.reason);
    EXPECT_FALSE(in_temp("dxwebsetup.exe"));
  }
  EXPECT_EQ(requests(VCREDIST_PATH), 0u);

  std::ofstream(game() / "d3dx9_43.dll") << "present";
  serve("vc_redist.x86.exe", changed);
  EXPECT_EQ(failure(),
            "VC++ redist installer signature check failed: the file's digest does not match its signature");
  EXPECT_FALSE(in_temp("vc_redist.x86.exe"));
  EXPECT_TRUE(runner_.runs().empty());
}

TEST_F(RuntimeInstallersTest, InstallerThatCannotStartStaysInTheTemporaryFolder) {
  // The platform's own start. On Linux a Windows program is no program; Windows would run the test
  // image, so there the installers are made for a processor it has no loader for (ARM Thumb-2).
#ifdef _WIN32
  for (const char* name : {"dxwebsetup.exe", "vc_redist.x86.exe"}) {
    auto image = testing::minimal_pe32(name);
    image[0x44] = 0xc4;  // the COFF header's Machine: 0x01c4
    image[0x45] = 0x01;
    const auto plain = scratch_ / (std::string(name) + ".plain");
    const auto out = scratch_ / (std::string(name) + ".arm");
    testing::write_bytes(plain, image);
    testing::sign_pe(plain, out, chain_.publisher, chain_.chained());
    serve(name, out);
  }
  const std::string cannot_start = os_error_text(ERROR_BAD_EXE_FORMAT);
#else
  const std::string cannot_start = "Exec format error (os error 8)";
#endif
  options_.runner = &platform_installer_runner();
  EXPECT_EQ(failure(), "Failed to execute dxwebsetup: " + cannot_start);
  EXPECT_TRUE(in_temp("dxwebsetup.exe"));
  EXPECT_EQ(requests(VCREDIST_PATH), 0u);

  std::ofstream(game() / "d3dx9_43.dll") << "present";
  EXPECT_EQ(failure(), "Failed to execute vc_redist: " + cannot_start);
}

TEST(PlatformInstallerRunner, PassesEachArgumentWithEmptyInputAndDiscardsTheOutput) {
  testing::ScratchFolder scratch;
  const auto record = scratch / "record.txt";
  const auto ended = platform_installer_runner().run(
      VELMORA_INSTALLER_STANDIN, {record.string(), "7", "-", "/install", "two words", ""});
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_TRUE(ended->exited);
  EXPECT_EQ(ended->code, 7);
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "run stdin=0 [/install] [two words] []");
}

TEST_F(RuntimeInstallersTest, TemporaryFolderThatCannotBeWrittenGivesTheSystemText) {
  options_.temp_folder = scratch_ / "no-such-folder";
  // The system's text for a folder that is not there: ENOENT on Linux; on Windows the folder itself
  // is opened, and a missing last component of a path is ERROR_FILE_NOT_FOUND to Win32.
#ifdef _WIN32
  EXPECT_EQ(failure(), os_error_text(ERROR_FILE_NOT_FOUND));
#else
  EXPECT_EQ(failure(), "No such file or directory (os error 2)");
#endif
}

TEST_F(RuntimeInstallersTest, TimeOutBeforeTheHeadHasThePrefixWhileReadingTheBodyNot) {
  // Long enough for a loaded machine to get the head in time; the stalls outlast it by far and end
  // when the service stops.
  options_.timeout = std::chrono::seconds(3);
  service_->service().set_fault(DIRECTX_PATH, {.stall_before_head = std::chrono::seconds(60)});
  const std::string before_head = failure();
  EXPECT_EQ(before_head.rfind("DirectX download error: ", 0), 0u) << before_head;

  service_->service().set_fault(DIRECTX_PATH, {.stall_in_body = std::chrono::seconds(60)});
  const std::string in_body = failure();
  EXPECT_NE(in_body.rfind("DirectX", 0), 0u) << in_body;
  EXPECT_FALSE(in_body.empty());
  EXPECT_FALSE(in_temp("dxwebsetup.exe"));
  EXPECT_TRUE(runner_.runs().empty());
}

}  // namespace
}  // namespace velmora::runtimes
