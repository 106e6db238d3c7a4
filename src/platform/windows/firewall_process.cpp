/*
 * Windows process helpers: locating the running executable, reading environment variables,
 * searching PATH and running a program without a console window. Both runners start the child
 * suspended, hand it with its thread to run_in_new_job and wait against a deadline from
 * deadline_after. When the deadline passes they call TerminateJobObject on the job.
 * run_hidden_capturing_output also connects standard input to NUL and both output streams to pipes
 * that drain_until reads together. OwnedHandle closes each handle on every way out of these
 * functions.
 */
#include "platform/windows/firewall_process.h"

#include <windows.h>

#include "common/system_error_text.h"
#include "common/windows/wide_text.h"
#include "platform/windows/command_line.h"
#include "platform/windows/process_tree.h"

namespace tv::platform {

namespace {

// Treats both null and INVALID_HANDLE_VALUE as empty, since the calls that fill it use either as
// their failure value; out() hands its slot to such a call.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid()) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace

std::string executable_path_text() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return "";
    // A result equal to the buffer size means the path was cut short, so the buffer doubles from
    // MAX_PATH until the path fits.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    if (buffer.size() >= 65536) return "";  // longer than any Windows path
    buffer.resize(buffer.size() * 2);
  }
  return wide_to_exact_utf8(buffer).value_or("");
}

std::optional<std::string> environment_text(std::string_view name) {
  const std::wstring wide_name = utf8_to_wide(name);
  // The error code is cleared first so that a zero result can be told apart:
  // ERROR_ENVVAR_NOT_FOUND means unset, while any other code gives an empty string.
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  // The first call counts the terminating NUL and the second does not: for "abc", needed is 4 and
  // got is 3.
  if (got >= needed) return std::nullopt;  // changed between the two calls
  value.resize(got);
  return wide_to_exact_utf8(value);
}

Result<std::string> find_on_search_path(std::string_view program) {
  std::string file(program);
  // Any dot anywhere in the text counts as an extension.
  if (file.find('.') == std::string::npos) file += ".exe";
  const std::string path = environment_text("PATH").value_or("");
  size_t start = 0;
  // Using <= also visits the piece after the last semicolon, so a trailing entry is searched; an
  // empty PATH yields one empty piece, which is skipped.
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    // A quoted entry is searched without its quotes.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (dir.empty()) continue;  // never the current folder
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    const std::string candidate = dir + file;
    const DWORD attributes = GetFileAttributesW(utf8_to_wide(candidate).c_str());
    // The first existing non-folder wins, so PATH order decides between copies.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
  }
  return error(windows_error_text(ERROR_FILE_NOT_FOUND));
}

std::optional<CapturedRun> run_hidden_capturing_output(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       std::chrono::seconds limit) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle out_read, out_write, err_read, err_write;
  if (!CreatePipe(out_read.out(), out_write.out(), &inheritable, 0)) return std::nullopt;
  if (!CreatePipe(err_read.out(), err_write.out(), &inheritable, 0)) return std::nullopt;
  // Our ends stay with us.
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  OwnedHandle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null_input.valid()) return std::nullopt;

  // Only these three handles reach the child, even while other threads start processes.
  SIZE_T list_size = 0;
  // This call only reports the size the list needs; it is expected to fail, so its result is not
  // checked.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_memory(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return std::nullopt;
  HANDLE inherited[3] = {null_input.get(), out_write.get(), err_write.get()};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                 nullptr, nullptr)) {
    DeleteProcThreadAttributeList(attributes);
    return std::nullopt;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = attributes;

  const std::wstring application = utf8_to_wide(program);
  std::wstring command_line = utf8_to_wide(windows_command_line(program, args));
  PROCESS_INFORMATION process{};
  // Inheritance is on but limited to the attribute list's three handles; the child starts
  // suspended, so run_in_new_job receives it before its first thread has run.
  const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                      nullptr, &startup.StartupInfo, &process);
  DeleteProcThreadAttributeList(attributes);
  // The child holds its own copies; ours must go, or the pipes never report their end.
  out_write.reset();
  err_write.reset();
  null_input.reset();
  if (!started) return std::nullopt;
  OwnedHandle process_handle(process.hProcess);
  auto job_handle = run_in_new_job(process.hProcess, process.hThread);
  CloseHandle(process.hThread);
  if (!job_handle) return std::nullopt;
  OwnedHandle job(job_handle.value());  // closing it ends whatever the run left behind

  // Both streams are drained at once, so a child that fills one pipe cannot stall.
  const Deadline deadline = deadline_after(limit);
  CapturedRun run;
  // Standard error is read only so its pipe cannot fill; its text is dropped.
  std::string errors;
  const PipeSink sinks[2] = {{out_read.get(), &run.output}, {err_read.get(), &errors}};
  // in_time needs both the streams drained and the process exited before the deadline; when
  // drain_until fails, wait_process_until is not called.
  run.in_time = drain_until(sinks, process_handle.get(), job.get(), deadline) &&
               wait_process_until(process_handle.get(), deadline);
  if (!run.in_time) TerminateJobObject(job.get(), 1);
  return run;
}

Result<uint32_t> run_hidden_and_wait(const std::string& program, const std::vector<std::string>& args,
                                     std::string_view what, std::chrono::seconds limit) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const std::wstring application = utf8_to_wide(program);
  std::wstring command_line = utf8_to_wide(windows_command_line(program, args));
  PROCESS_INFORMATION process{};
  // With inheritance off and no STARTF_USESTDHANDLES, the child gets no handles from here and its
  // standard streams are left as CreateProcessW sets them.
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process))
    return error(windows_error_text(GetLastError(), program));
  OwnedHandle process_handle(process.hProcess);
  auto job_handle = run_in_new_job(process.hProcess, process.hThread);
  CloseHandle(process.hThread);
  if (!job_handle) return error(job_handle.error());
  OwnedHandle job(job_handle.value());
  // Stopping at the limit ends the job and reports no_answer_text rather than an exit code.
  if (!wait_process_until(process_handle.get(), deadline_after(limit))) {
    TerminateJobObject(job.get(), 1);
    return error(no_answer_text(what, limit));
  }
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process_handle.get(), &exit_code)) return error(windows_error_text(GetLastError()));
  return static_cast<uint32_t>(exit_code);
}

}  // namespace tv::platform
