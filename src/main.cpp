/*
 * Hands the command-line arguments to the shell, then runs the program.
 */
#include "app/run.h"
#include "shell/core/process.h"

int main(int argc, char** argv) {
  kv::shell::set_arguments(argc, argv);
  kv::run();
}
