// Child processes on Windows: CreateProcessW without a console window, only
// the three standard handles inherited, each child in a job of its own.
#include "convert/child_process.h"

#include <windows.h>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "common/windows/wide_text.h"
#include "platform/windows/command_line.h"
#include "platform/windows/process_tree.h"

namespace tv {
namespace {

HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t as_int(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

}  // namespace

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

void PipeEnd::close() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
  handle_ = -1;
}

Result<size_t> PipeEnd::read_some(void* buffer, size_t size) {
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(as_handle(handle_), buffer, want, &got, nullptr)) {
    const DWORD e = GetLastError();
    if (e == ERROR_BROKEN_PIPE) return size_t{0};
    return error(windows_error_text(e));
  }
  return static_cast<size_t>(got);
}

bool PipeEnd::read_exact(void* buffer, size_t size) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < size) {
    auto n = read_some(p + got, size - got);
    if (!n || n.value() == 0) return false;
    got += n.value();
  }
  return true;
}

Status PipeEnd::write_all(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD put = 0;
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!WriteFile(as_handle(handle_), p, chunk, &put, nullptr)) return error(windows_error_text(GetLastError()));
    p += put;
    size -= put;
  }
  return ok_status();
}

Result<ChildProcess> spawn_child(const std::filesystem::path& program,
                                 const std::vector<std::string>& args, Stdio in, Stdio out,
                                 Stdio err) {
  const Stdio modes[3] = {in, out, err};
  const DWORD std_ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE child_ends[3] = {nullptr, nullptr, nullptr};
  HANDLE parent_ends[3] = {nullptr, nullptr, nullptr};
  bool owned[3] = {false, false, false};
  auto close_all = [&] {
    for (int i = 0; i < 3; ++i) {
      if (owned[i] && child_ends[i]) CloseHandle(child_ends[i]);
      if (parent_ends[i]) CloseHandle(parent_ends[i]);
    }
  };
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::pipe) {
      HANDLE r = nullptr, w = nullptr;
      if (!CreatePipe(&r, &w, &inheritable, 0)) {
        const DWORD e = GetLastError();
        close_all();
        return error(windows_error_text(e));
      }
      child_ends[i] = i == 0 ? r : w;
      parent_ends[i] = i == 0 ? w : r;
      owned[i] = true;
      SetHandleInformation(parent_ends[i], HANDLE_FLAG_INHERIT, 0);
    } else if (modes[i] == Stdio::null_device) {
      HANDLE h = CreateFileW(L"NUL", i == 0 ? GENERIC_READ : GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        close_all();
        return error(windows_error_text(e));
      }
      child_ends[i] = h;
      owned[i] = true;
    } else {
      child_ends[i] = GetStdHandle(std_ids[i]);
    }
  }

  // The program in quotes of its own (file names hold no quotes), each argument
  // quoted so that the C runtime's parser gives it back unchanged.
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& a : args) line += L" " + utf8_to_wide(platform::quote_windows_argument(a));

  // Hand the child exactly its three standard handles.
  HANDLE inherit_list[3];
  DWORD inherit_count = 0;
  for (HANDLE h : child_ends) {
    if (h && h != INVALID_HANDLE_VALUE) {
      bool seen = false;
      for (DWORD k = 0; k < inherit_count; ++k) seen = seen || inherit_list[k] == h;
      if (!seen) inherit_list[inherit_count++] = h;
    }
  }
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_buffer(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
  InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size);
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit_list,
                            inherit_count * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_ends[0];
  startup.StartupInfo.hStdOutput = child_ends[1];
  startup.StartupInfo.hStdError = child_ends[2];
  startup.lpAttributeList = attrs;
  PROCESS_INFORMATION info{};
  // The program file as named (its folder may end in a dot or be long); the
  // command line keeps the name as given.
  const BOOL started = CreateProcessW(verbatim_path(program).c_str(), line.data(), nullptr, nullptr,
                                      inherit_count > 0 ? TRUE : FALSE,
                                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                      nullptr, &startup.StartupInfo, &info);
  const DWORD spawn_error = started ? 0 : GetLastError();
  DeleteProcThreadAttributeList(attrs);
  for (int i = 0; i < 3; ++i) {
    if (owned[i] && child_ends[i]) CloseHandle(child_ends[i]);
    owned[i] = false;
  }
  if (!started) {
    close_all();
    return error(windows_error_text(spawn_error, path_text(program)));
  }
  auto job = platform::run_in_new_job(info.hProcess, info.hThread);
  CloseHandle(info.hThread);
  if (!job) {
    CloseHandle(info.hProcess);
    close_all();
    return error(job.error());
  }
  ChildProcess child;
  child.id = as_int(info.hProcess);
  child.tree = as_int(job.value());
  if (parent_ends[0]) child.stdin_pipe = PipeEnd(as_int(parent_ends[0]));
  if (parent_ends[1]) child.stdout_pipe = PipeEnd(as_int(parent_ends[1]));
  if (parent_ends[2]) child.stderr_pipe = PipeEnd(as_int(parent_ends[2]));
  return child;
}

void wait_child(ChildProcess& child) {
  if (child.id == -1) return;
  WaitForSingleObject(as_handle(child.id), INFINITE);
  CloseHandle(as_handle(child.id));
  child.id = -1;
  // Whatever it left running ends with its job.
  if (child.tree != -1) CloseHandle(as_handle(child.tree));
  child.tree = -1;
}

bool finish_child_within(ChildProcess& child, PipeEnd& pipe, std::string& into, std::chrono::seconds limit) {
  const Deadline deadline = deadline_after(limit);
  const HANDLE job = as_handle(child.tree);
  const platform::PipeSink sink{as_handle(pipe.native()), &into};
  const HANDLE process = as_handle(child.id);
  const bool in_time =
      platform::drain_until({&sink, 1}, process, job, deadline) && platform::wait_process_until(process, deadline);
  pipe.close();
  if (!in_time) TerminateJobObject(job, 1);
  wait_child(child);
  return in_time;
}

}  // namespace tv
