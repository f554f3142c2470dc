// The exception report.
#include "platform/pc/fault.h"

#include <cstdio>

namespace {

const char* const exception_names[20] = {
    "division",     "debug",          "NMI",         "breakpoint",    "overflow",
    "bound",        "opcode",         "no FPU",      "double fault",  "FPU segment",
    "TSS",          "segment absent", "stack fault", "general protection", "page fault",
    "reserved",     "FPU error",      "alignment",   "machine check", "SIMD",
};

// Where the frame's words are.
enum { EDI, ESI, EBP, ESP_SAVED, EBX, EDX, ECX, EAX, VECTOR, CODE, EIP, CS, EFLAGS };

}  // namespace

size_t fault_describe(uint32_t vector, const uint32_t* f, char* out, size_t size) {
  if (size == 0) return 0;
  // pusha saved ESP as it was after the processor's three words and the stub's two: the
  // program's own stack pointer was 20 bytes higher (no change of privilege here).
  const int n = std::snprintf(
      out, size,
      "demo-pc: exception %u (%s), code %x at %x\n"
      "EAX=%08x EBX=%08x ECX=%08x EDX=%08x\n"
      "ESI=%08x EDI=%08x EBP=%08x ESP=%08x\n"
      "EIP=%08x CS=%04x EFLAGS=%08x\n",
      vector, vector < 20 ? exception_names[vector] : "reserved", f[CODE], f[EIP], f[EAX], f[EBX],
      f[ECX], f[EDX], f[ESI], f[EDI], f[EBP], f[ESP_SAVED] + 20, f[EIP], f[CS] & 0xFFFF,
      f[EFLAGS]);
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}
