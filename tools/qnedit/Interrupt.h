#ifndef QNEDIT_INTERRUPT_H
#define QNEDIT_INTERRUPT_H

#include "engine/Job.h"

namespace qnedit {

// SIGINT, SIGTERM and SIGHUP while an output is being written: the handler
// only notes the signal and sets the jobs' cancel token; the copy loops see
// it and end, so the unfinished output is removed on the way out. A second
// signal while the first is still pending removes the temporary file the
// token names from the handler and exits at once, for a run stuck in a
// blocking call.
void catchInterrupts();
// Throws a ToolError with status 128 + the signal (130 for SIGINT, 143 for
// SIGTERM) once one has arrived.
void checkInterrupted();
// The token the handler sets, for every job this run starts.
mediaeditor::engine::CancelToken& interruptToken();

}  // namespace qnedit

#endif
