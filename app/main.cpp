// Vesk Quillpad desktop program: everything lives in the shell library.
#include "shell/startup.h"

int main(int argc, char** argv) { return qp::RunQuillpad(argc, argv); }
