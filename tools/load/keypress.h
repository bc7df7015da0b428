#pragma once

namespace load {

// Returns once a key has been pressed on the terminal `fd`, in raw keyboard mode (no line
// editing, no echo; Ctrl-C still interrupts). The terminal's mode is restored before returning
// and when a signal ends the program during the wait. When `fd` is not a terminal, one byte or
// the end of input counts as the key.
void WaitForKeyPress(int fd);

} // namespace load
