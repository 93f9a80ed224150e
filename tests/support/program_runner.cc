/*
 * Runs a program in a child process and returns its exit code and everything it printed. Both
 * outputs go to temporary files, not pipes, so the child cannot block on a full pipe while the
 * parent waits for it to end.
 */
#include "support/program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/scratch_dir.h"

namespace vukro::testing {

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    // The directory changes before execv, so a relative program path is looked up from there. Exit
    // code 126 means this step failed, 127 that execv did.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    // execv needs the closing null pointer; the others point into the caller's strings.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ProgramResult result;
  // A child killed by signal 9 gives 128 + 9 = 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child moved the shared file position while writing, so reading has to start from offset 0.
  result.out = ReadAllFromStart(::fileno(out));
  result.err = ReadAllFromStart(::fileno(err));
  std::fclose(out);
  std::fclose(err);
  return result;
}

std::string VukroPath() { return VUKRO_EXE; }
std::string Vukro2Path() { return VUKRO2_EXE; }

}  // namespace vukro::testing
