// Stands in for the command interpreter in the Windows end-to-end tests:
// appends its raw command line to the file named by VANDU_OPENER_LOG and,
// when the command is "/c" and a quoted path, a copy of the debug log that
// lies beside that path, so a test sees what the log held when the report
// was handed over.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main() {
  const char* logName = std::getenv("VANDU_OPENER_LOG");
  if (!logName) return 1;
  const std::string line = GetCommandLineA();
  std::ofstream(logName, std::ios::binary | std::ios::app) << line << "\n";

  // cmd /c strips the first and the last quote of what follows "/c ".
  const std::size_t c = line.find("/c ");
  if (c == std::string::npos) return 0;
  std::string command = line.substr(c + 3);
  if (command.size() >= 2 && command.front() == '"' && command.back() == '"') {
    command = command.substr(1, command.size() - 2);
  }
  if (command.size() >= 2 && command.front() == '"' && command.back() == '"') {
    command = command.substr(1, command.size() - 2);
  }
  const std::size_t slash = command.find_last_of('\\');
  if (slash == std::string::npos) return 0;
  std::ifstream log(command.substr(0, slash + 1) + "tempquon.txt",
                    std::ios::binary);
  std::ostringstream copy;
  copy << log.rdbuf();
  std::ofstream(std::string(logName) + ".logcopy", std::ios::binary)
      << copy.str();
  return 0;
}
