// Entry point. The program reads no arguments: a start at login and a start
// by the user behave alike, whatever the command line holds.
#include "app/app.h"

int main() { tv::run(tv::RunOptions{}); }
