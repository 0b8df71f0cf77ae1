// The program Quorvalimbrette.
#include "editor/Program.h"

int main(int argc, char** argv) {
  return qv::RunProgram(argc, argv);
}
