// Entry point. The program reads no arguments; the one exception is the
// test-only switch that lets WebKitWebDriver drive the window.
#include <cstring>

#include "app/app.h"

int main(int argc, char** argv) {
  tv::RunOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  tv::run(options);
}
