#pragma once
// What the fresh-process benchmarks share: starting this very program again (in a child mode
// of its own) and reading what the child printed.
#include <algorithm>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tunelog::bench {

// The path of the running program.
inline std::string selfExecutable()
{
    std::string self(4096, '\0');
    self.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", self.data(), self.size()))));
    return self;
}

// Runs args[0] (a path, or with searchPath a name looked up on PATH) with the further args,
// waits for it and returns what it wrote to its standard output ("" when it did not start).
inline std::string runAndReadOutput(std::vector<std::string> args, bool searchPath = false)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (args.empty() || pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int rc = searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                              : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(got));
    ::close(pipeFds[0]);
    if (rc == 0)
        waitpid(pid, nullptr, 0);
    return out;
}

} // namespace tunelog::bench
