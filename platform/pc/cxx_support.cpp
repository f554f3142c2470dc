// What compiled C++ expects of its runtime, for a kernel without libstdc++: the allocation
// operators on the heap, and the few entry points the compiler and the library headers call.
// Exceptions are off, so the library's "throw" helpers end the program with a message.
#include <cstddef>
#include <new>
#include <string>

#include "platform/pc/console.h"
#include "platform/pc/memory.h"

extern "C" [[noreturn]] void kernel_exit(int code);

namespace {
[[noreturn]] void fail(const char* what) {
  console_printf("demo-pc: %s\n", what);
  kernel_exit(3);
}
}  // namespace

// The portable code checks its allocations, so new may return null (it is never used by
// code that relies on an exception).
void* operator new(size_t bytes) { return heap_allocate(bytes); }
void* operator new[](size_t bytes) { return heap_allocate(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return heap_allocate(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return heap_allocate(bytes); }
void operator delete(void* p) noexcept { heap_free(p); }
void operator delete[](void* p) noexcept { heap_free(p); }
void operator delete(void* p, size_t) noexcept { heap_free(p); }
void operator delete[](void* p, size_t) noexcept { heap_free(p); }

extern "C" {
void* __dso_handle = nullptr;
// Static objects are never destroyed: the kernel does not return to anyone.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void __cxa_pure_virtual() { fail("pure virtual call"); }
}

namespace std {
void __throw_bad_alloc() { fail("out of memory"); }
void __throw_bad_array_new_length() { fail("bad array length"); }
void __throw_length_error(const char* what) { fail(what); }
void __throw_logic_error(const char* what) { fail(what); }
void __throw_out_of_range(const char* what) { fail(what); }
void __throw_out_of_range_fmt(const char* what, ...) { fail(what); }
void __throw_invalid_argument(const char* what) { fail(what); }
}  // namespace std

// The library's headers declare std::string's members as made in libstdc++; the kernel makes
// them here instead.
template class std::__cxx11::basic_string<char>;
