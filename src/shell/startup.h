// The process start of the desktop program: the help request, the file-association switches,
// the single-instance check, creating the main window and running the event loop. Called once
// from main(), on the main thread.
#pragma once

namespace qp {

// Returns the process exit code.
int RunQuillpad(int argc, char** argv);

}  // namespace qp
