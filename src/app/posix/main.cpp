#include "app/entry.h"

#include <string>

int main(int argc, char** argv) {
    // The tool parses one line, as on Windows. An argument that holds a blank
    // was quoted by the shell: quote it again so that it stays one word.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        std::string arg = argv[i];
        if (arg.find_first_of(" \t\n") != std::string::npos && arg.find('"') == std::string::npos)
            line += '"' + arg + '"';
        else
            line += arg;
    }
    return korvix::run_program(line);
}
