// What the kernel says when the processor raises an exception it has no handler for: the
// exception, where it happened and the registers there, as the lines the user reads on the
// text screen and the debug console.
#pragma once

#include <cstddef>
#include <cstdint>

// frame: the registers the entry stub saved, in pusha order (EDI, ESI, EBP, ESP, EBX, EDX,
// ECX, EAX), then the vector, the error code (0 when the processor pushes none) and the
// processor's EIP, CS and EFLAGS. Writes the lines (each ending in a newline) into out and
// returns their length (at most size - 1).
size_t fault_describe(uint32_t vector, const uint32_t* frame, char* out, size_t size);
