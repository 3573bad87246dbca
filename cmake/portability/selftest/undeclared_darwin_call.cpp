// A misspelt Darwin call in a macOS branch: only a Mac would notice, so the macOS pass must.
#include <vector>

#include <sys/types.h>
#if defined(__APPLE__)
#include <libproc.h>
#endif

std::vector<pid_t> processesOf(uid_t user) {
    std::vector<pid_t> processes(1024);
#if defined(__APPLE__)
    const int bytes = proc_listpid(PROC_UID_ONLY, user, processes.data(),
                                   static_cast<int>(processes.size() * sizeof(pid_t)));
    processes.resize(bytes > 0 ? static_cast<std::size_t>(bytes) / sizeof(pid_t) : 0);
#else
    (void)user;
    processes.clear();
#endif
    return processes;
}
