// Stands in for the command interpreter in the Windows end-to-end tests:
// expands the variables its command line names, once, as the interpreter
// does before it reads the line, and appends the result to the file named
// by VANDU_OPENER_LOG; when the command is "/c" and a quoted path, it also
// copies the debug log that lies beside that path, so a test sees what the
// log held when the report was handed over. With VANDU_OPENER_RELEASE set it
// then waits until that file exists.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Each "%NAME%" of a defined variable replaced by its value; what the
// values hold is not looked at again.
std::string expandedOnce(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('%', at);
    const std::size_t close =
        open == std::string::npos ? open : text.find('%', open + 1);
    if (close == std::string::npos) break;
    const char* value =
        std::getenv(text.substr(open + 1, close - open - 1).c_str());
    if (value) {
      out += text.substr(at, open - at) + value;
      at = close + 1;
    } else {
      out += text.substr(at, close - at);
      at = close;
    }
  }
  return out + text.substr(at);
}

int main() {
  const char* logName = std::getenv("VANDU_OPENER_LOG");
  if (!logName) return 1;
  const std::string line = expandedOnce(GetCommandLineA());
  std::ofstream(logName, std::ios::binary | std::ios::app) << line << "\n";
  // As a browser may: none of it must reach the program's output.
  std::fputs("the opener's output\n", stdout);
  std::fputs("the opener's error\n", stderr);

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
  if (const char* release = std::getenv("VANDU_OPENER_RELEASE")) {
    while (GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES) Sleep(20);
  }
  return 0;
}
