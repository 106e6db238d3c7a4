// Entry point of the end-to-end test builds: the program with one switch,
// "--automation", which lets WebKitWebDriver create and drive its window.
// The program users run has no such switch.
#include <cstring>

#include "app/app.h"

int main(int argc, char** argv) {
  tv::RunOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  tv::run(options);
}
