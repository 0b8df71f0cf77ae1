// How qvtool's tree walks grow with the depth of a folder tree: a chain of
// nested folders, all named alike (the worst case for name lookups), with a
// file at the bottom; time of `qvtool ls -r` and of `qvtool unpack`.  Each
// walk goes once over the tree, so the time should grow about with the output,
// which grows with the square of the depth (every line holds its whole path).
//
// Usage: qvtool_bench [QVTOOL]  (default: the qvtool built beside it)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "container/SFSStreams.h"
#include "container/SingleFileSystem.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void MakeChain(const std::string& container, int depth) {
  qv::TSingleFileSystem sfs(container, qv::fmCreate);
  for (int d = 0; d < depth; ++d) {
    sfs.CreateDir("a");
    sfs.SetCurrentDir("a");
  }
  qv::TSFSFileStream s(&sfs, "end.txt", qv::fmCreate);
  s.WriteBuffer("end", 3);
}

// Seconds the command takes, its output thrown away; negative when it fails.
double Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string qvtool = argc > 1 ? argv[1] : QVTOOL_PATH;
  const fs::path dir = fs::temp_directory_path() / ("qvtool-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("nested folders; seconds for qvtool ls -r and unpack\n");
  std::printf("%8s %10s %10s\n", "depth", "ls -r", "unpack");
  for (const int depth : {250, 500, 1000}) {
    const std::string container = (dir / "deep.qvc").string();
    MakeChain(container, depth);
    const double ls = Run({qvtool, "ls", "-r", container});
    const double unpack = Run({qvtool, "unpack", container, (dir / "out").string()});
    fs::remove_all(dir / "out");
    std::printf("%8d %10.3f %10.3f\n", depth, ls, unpack);
  }
  fs::remove_all(dir);
  return 0;
}
