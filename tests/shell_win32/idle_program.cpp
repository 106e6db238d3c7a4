// A program that only waits to be ended: the running executable that the
// update tests replace.
#include <windows.h>

int main() {
  Sleep(INFINITE);
  return 0;
}
