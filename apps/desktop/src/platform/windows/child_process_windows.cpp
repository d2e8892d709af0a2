#include <windows.h>

#include <array>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/child_process.h"
#include "platform/windows/command_line_windows.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

namespace {

using windows::OwnedHandle;

// The folders of a ";"-separated list such as PATH.
std::vector<std::filesystem::path> split_search_path(std::wstring_view folders) {
  std::vector<std::filesystem::path> out;
  while (!folders.empty()) {
    const std::size_t end = std::min(folders.find(L';'), folders.size());
    out.emplace_back(folders.substr(0, end));
    folders.remove_prefix(end == folders.size() ? end : end + 1);
  }
  return out;
}

bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Finds a bare program name in the search folders, trying the name as given and, when it has no
// extension, with ".exe" after it. Empty entries are skipped, so the current folder is never
// searched by accident (CreateProcessW itself would look there first). Answers the path or the
// error code: ERROR_FILE_NOT_FOUND.
Result<std::filesystem::path, DWORD> find_program(const ProcessInvocation& invocation) {
  if (invocation.program.empty()) return make_error(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const std::filesystem::path program(windows::widen(invocation.program));
  if (invocation.program.find_first_of("/\\:") != std::string::npos) return program;
  std::vector<std::filesystem::path> folders;
  if (invocation.search_folders) {
    folders = *invocation.search_folders;
  } else if (const wchar_t* path = _wgetenv(L"PATH"); path != nullptr) {
    folders = split_search_path(path);
  }
  std::vector<std::filesystem::path> names{program};
  if (!program.has_extension()) names.push_back(std::filesystem::path(program).concat(L".exe"));
  for (const std::filesystem::path& folder : folders) {
    if (folder.empty()) continue;
    for (const std::filesystem::path& name : names) {
      std::filesystem::path candidate = folder / name;
      if (is_file(candidate)) return candidate;
    }
  }
  return make_error(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// An inheritable handle of the null device, for reading or writing.
Result<OwnedHandle, DWORD> open_null(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return make_error(GetLastError());
  return handle;
}

// An inheritable copy of one of the launcher's own standard handles (the null device when it has
// none, as for a program started without a console).
Result<OwnedHandle, DWORD> inherit_standard(DWORD which, DWORD access) {
  HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return open_null(access);
  HANDLE copy = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS) ==
      0) {
    return open_null(access);
  }
  return OwnedHandle(copy);
}

// A pipe whose write end the child inherits; the read end stays the launcher's.
Status<DWORD> make_pipe(OwnedHandle& read_end, OwnedHandle& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_handle = nullptr;
  HANDLE write_handle = nullptr;
  if (CreatePipe(&read_handle, &write_handle, &inherit, 0) == 0) return make_error(GetLastError());
  read_end.reset(read_handle);
  write_end.reset(write_handle);
  if (SetHandleInformation(read_handle, HANDLE_FLAG_INHERIT, 0) == 0) return make_error(GetLastError());
  return ok_unit;
}

// Reads a pipe to its end (the child and every copy of its write end closed).
void read_to_end(HANDLE pipe, std::string& sink) {
  std::array<char, 65536> buffer{};
  for (;;) {
    DWORD got = 0;
    if (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == 0 || got == 0)
      return;
    sink.append(buffer.data(), got);
  }
}

}  // namespace

struct ChildProcess::State {
  OwnedHandle process;
  DWORD pid = 0;
  OwnedHandle out;
  OwnedHandle err;
  std::optional<ExitStatus> status;

  State(OwnedHandle child, DWORD id, OwnedHandle out_read, OwnedHandle err_read)
      : process(std::move(child)), pid(id), out(std::move(out_read)), err(std::move(err_read)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Windows keeps no zombie, but the process handle must be closed; a child still running keeps
  // its handle in a background thread until it ends, like the Linux reaper.
  ~State() {
    out.reset();
    err.reset();
    if (status || !process.valid()) return;
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return;
    try {
      std::thread([handle = process.release()] {
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
      }).detach();
    } catch (...) {
      // Without a thread the handle is closed at once; the child runs on regardless.
    }
  }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::uint32_t ChildProcess::pid() const {
  return state_ ? static_cast<std::uint32_t>(state_->pid) : 0;
}

Result<ProcessOutput> ChildProcess::wait() {
  ProcessOutput output;
  if (!state_ || !state_->process.valid()) return make_error(windows::error_text(ERROR_INVALID_HANDLE));
  State& state = *state_;
  if (state.status) {
    output.status = *state.status;
    return output;
  }
  if (state.out.valid()) {
    // Standard error is read on a second thread so that neither pipe fills while the other is read.
    std::thread err_reader([&] { read_to_end(state.err.get(), output.err); });
    read_to_end(state.out.get(), output.out);
    err_reader.join();
    state.out.reset();
    state.err.reset();
  }
  if (WaitForSingleObject(state.process.get(), INFINITE) != WAIT_OBJECT_0) {
    return make_error(windows::last_error_text());
  }
  DWORD code = 0;
  if (GetExitCodeProcess(state.process.get(), &code) == 0) return make_error(windows::last_error_text());
  // Windows has no signals: a child ended from outside exits with the code its killer gave.
  state.status = ExitStatus{true, static_cast<int>(code)};
  output.status = *state.status;
  return output;
}

Result<ChildProcess> start_process(const ProcessInvocation& invocation) {
  // The system reads every name and argument only up to a NUL: such a start would run another
  // program, in another folder, or with arguments cut short.
  const auto holds_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  bool refused =
      holds_nul(invocation.program) ||
      (invocation.working_dir && invocation.working_dir->native().find(L'\0') != std::wstring::npos);
  for (const std::string& arg : invocation.args) refused = refused || holds_nul(arg);
  if (refused) return make_error(windows::error_text(ERROR_INVALID_PARAMETER));

  auto program = find_program(invocation);
  if (!program) return make_error(windows::error_text(program.error()));

  OwnedHandle input;
  OwnedHandle out_read;
  OwnedHandle out_write;
  OwnedHandle err_read;
  OwnedHandle err_write;
  DWORD failure = 0;
  {
    auto in = invocation.input == ChildInput::Empty ? open_null(GENERIC_READ)
                                                    : inherit_standard(STD_INPUT_HANDLE, GENERIC_READ);
    if (in)
      input = std::move(*in);
    else
      failure = in.error();
  }
  if (failure == 0) {
    switch (invocation.output) {
      case ChildOutput::Collect:
        if (auto made = make_pipe(out_read, out_write); !made) failure = made.error();
        if (failure == 0) {
          if (auto made = make_pipe(err_read, err_write); !made) failure = made.error();
        }
        break;
      case ChildOutput::Discard: {
        auto null_out = open_null(GENERIC_WRITE);
        auto null_err = open_null(GENERIC_WRITE);
        if (null_out && null_err) {
          out_write = std::move(*null_out);
          err_write = std::move(*null_err);
        } else {
          failure = null_out ? null_err.error() : null_out.error();
        }
        break;
      }
      case ChildOutput::Inherit: {
        auto own_out = inherit_standard(STD_OUTPUT_HANDLE, GENERIC_WRITE);
        auto own_err = inherit_standard(STD_ERROR_HANDLE, GENERIC_WRITE);
        if (own_out && own_err) {
          out_write = std::move(*own_out);
          err_write = std::move(*own_err);
        } else {
          failure = own_out ? own_err.error() : own_out.error();
        }
        break;
      }
    }
  }
  if (failure != 0) return make_error(windows::error_text(failure));

  // Only the three standard handles reach the child, whatever else the launcher holds open as
  // inheritable at that moment (another task may be starting its own child).
  std::array<HANDLE, 3> inherited{input.get(), out_write.get(), err_write.get()};
  SIZE_T attribute_bytes = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_bytes);
  std::vector<unsigned char> attribute_storage(attribute_bytes);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
  if (InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_bytes) == 0) {
    return make_error(windows::last_error_text());
  }
  struct AttributeList {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeList() { DeleteProcThreadAttributeList(list); }
  } attribute_list{attributes};
  if (UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                sizeof(inherited), nullptr, nullptr) == 0) {
    return make_error(windows::last_error_text());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = attributes;

  std::vector<std::wstring> wide_args;
  wide_args.reserve(invocation.args.size());
  for (const std::string& arg : invocation.args) wide_args.push_back(windows::widen(arg));
  std::wstring line = windows::command_line(windows::widen(invocation.program), wide_args);
  const std::wstring working = invocation.working_dir ? invocation.working_dir->wstring() : std::wstring();

  PROCESS_INFORMATION started{};
  if (CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                     working.empty() ? nullptr : working.c_str(), &startup.StartupInfo, &started) == 0) {
    return make_error(windows::last_error_text());
  }
  CloseHandle(started.hThread);
  return ChildProcess(std::make_unique<ChildProcess::State>(
      OwnedHandle(started.hProcess), started.dwProcessId, std::move(out_read), std::move(err_read)));
}

Result<ProcessOutput> run_process(const ProcessInvocation& invocation) {
  auto child = start_process(invocation);
  if (!child) return make_error(std::move(child.error()));
  return child->wait();
}

}  // namespace velmora::platform
