#pragma once
// A stand-in for an outside program that never ends: it starts a grandchild
// that never ends either and shares its standard handles, and writes both
// process ids to a file. After a run stopped at its time limit, both must be gone.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/path_text.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#endif

namespace tv::test {

class NeverEnding {
 public:
  NeverEnding() {
#ifdef _WIN32
    SetEnvironmentVariableW(L"TV_NEVER_ENDS_PIDS", pids_file().wstring().c_str());
#else
    write_file(program(), "#!/bin/sh\nsleep 100000 &\necho $$ $! > '" + path_string(pids_file()) +
                              "'\nexec sleep 100000\n");
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
#endif
  }
  ~NeverEnding() {
#ifdef _WIN32
    SetEnvironmentVariableW(L"TV_NEVER_ENDS_PIDS", nullptr);
#endif
  }
  NeverEnding(const NeverEnding&) = delete;
  NeverEnding& operator=(const NeverEnding&) = delete;

  std::filesystem::path program() const {
#ifdef _WIN32
    return TV_NEVER_ENDS;
#else
    return dir_.path() / "never-ends";
#endif
  }

  // The stand-in's and its grandchild's ids, once it has written them.
  std::vector<long> pids() const {
    std::ifstream in(pids_file());
    std::vector<long> ids;
    for (long id = 0; in >> id;) ids.push_back(id);
    return ids;
  }

  // True once the process has ended (or is a zombie nobody reaped yet); gives
  // it a generous while, since the system may take a moment to tear it down.
  static bool ended(long pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return true;
    const bool gone = WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
#else
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      const auto stat = read_file(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
      if (!stat) return true;
      const size_t close = stat->rfind(')');
      if (close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z') return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < give_up);
    return false;
#endif
  }

 private:
  std::filesystem::path pids_file() const { return dir_.path() / "pids"; }
  TempDir dir_;
};

}  // namespace tv::test
