/* The C library half of the kernel's runtime: what the portable code calls from <cstring>,
   <cstdlib> and <cstdio>. Written in C so that its definitions match the system headers'
   declarations exactly. Files stand on files.h (boot modules and the RAM file), output on the
   console, memory on the heap. What it does not try to do: locales, wide characters, floating
   point formatting, input from the keyboard. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* From the C++ half of the runtime. */
struct KernelFile;
void* heap_allocate(size_t bytes);
void heap_free(void* block);
void* heap_resize(void* block, size_t bytes);
struct KernelFile* kfile_open(const char* name, const char* mode);
size_t kfile_read(struct KernelFile* f, void* to, size_t bytes);
size_t kfile_write(struct KernelFile* f, const void* from, size_t bytes);
int kfile_seek(struct KernelFile* f, long offset, int whence);
long kfile_tell(struct KernelFile* f);
int kfile_eof(struct KernelFile* f);
int kfile_close(struct KernelFile* f);
/* Defined as extern "C" in kernel_main.cpp. The linker compares only names, so a changed parameter
   type must be changed in both places. */
void kernel_console_write(const char* text, size_t length);
const char* kernel_variable(const char* name);
void kernel_exit(int code) __attribute__((noreturn));

/* ---- memory and strings ---- */

/* 32-bit words at any alignment (the processor allows it), so that a frame's 64000 bytes go
   to video memory as 16000 moves. The build keeps the compiler from turning these loops back
   into calls of themselves (-fno-tree-loop-distribute-patterns). */
typedef uint32_t __attribute__((may_alias, aligned(1))) any_word;

/* Copies upwards, whole words first: 10 bytes go as two words and two single bytes. memmove relies
   on this direction. */
void* memcpy(void* to, const void* from, size_t n) {
  unsigned char* d = to;
  const unsigned char* s = from;
  for (; n >= 4; n -= 4, d += 4, s += 4) *(any_word*)d = *(const any_word*)s;
  while (n-- > 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t n) {
  unsigned char* d = to;
  const unsigned char* s = from;
  /* With the destination below the source an upward copy is right even when they overlap by less
     than a word: each word is loaded before it is stored, and the store ends below the next word
     to load. */
  if (d <= s || d >= s + n) return memcpy(to, from, n);
  /* Overlapping with the destination above: copy from the end backwards. */
  while (n-- > 0) d[n] = s[n];
  return to;
}

void* memset(void* to, int value, size_t n) {
  unsigned char* d = to;
  const unsigned char byte = (unsigned char)value;
  /* The multiplication repeats the byte in all four places: 0xAB becomes 0xABABABAB. */
  const uint32_t word = byte * 0x01010101u;
  for (; n >= 4; n -= 4, d += 4) *(any_word*)d = word;
  while (n-- > 0) *d++ = byte;
  return to;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = a;
  const unsigned char* y = b;
  for (size_t i = 0; i < n; i++) {
    /* Bytes compare as unsigned, so 0x80 sorts after 0x7F. */
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* p, int c, size_t n) {
  const unsigned char* s = p;
  for (size_t i = 0; i < n; i++) {
    if (s[i] == (unsigned char)c) return (void*)(s + i);
  }
  return NULL;
}

size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') n++;
  return n;
}

int strcmp(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) a++, b++;
  /* The loop stops at the first difference or at the end of both strings, where the subtraction
     gives 0. The casts keep characters above 0x7F from counting as negative. */
  return (unsigned char)*a - (unsigned char)*b;
}

int strncmp(const char* a, const char* b, size_t n) {
  for (; n > 0; n--, a++, b++) {
    /* Equal characters that are both the terminator end the comparison here with 0, so nothing
       past the end of a shorter string is read. */
    if (*a != *b || *a == '\0') return (unsigned char)*a - (unsigned char)*b;
  }
  return 0;
}

char* strchr(const char* s, int c) {
  for (;; s++) {
    /* Tested before the terminator check, so that searching for 0 finds the terminator itself. */
    if (*s == (char)c) return (char*)s;
    if (*s == '\0') return NULL;
  }
}

char* strrchr(const char* s, int c) {
  const char* found = NULL;
  for (;; s++) {
    if (*s == (char)c) found = s;
    if (*s == '\0') return (char*)found;
  }
}

char* strcpy(char* to, const char* from) {
  char* d = to;
  while ((*d++ = *from++) != '\0') {
  }
  return to;
}

/* Fills exactly n bytes: a short source is padded with zeros, while one of n characters or more
   leaves the result without a terminator. */
char* strncpy(char* to, const char* from, size_t n) {
  size_t i = 0;
  for (; i < n && from[i] != '\0'; i++) to[i] = from[i];
  for (; i < n; i++) to[i] = '\0';
  return to;
}

char* strcat(char* to, const char* from) {
  strcpy(to + strlen(to), from);
  return to;
}

char* strstr(const char* haystack, const char* needle) {
  const size_t n = strlen(needle);
  for (; *haystack != '\0'; haystack++) {
    if (strncmp(haystack, needle, n) == 0) return (char*)haystack;
  }
  /* The loop never runs on an empty haystack, so the match of an empty needle there is settled
     here. */
  return n == 0 ? (char*)haystack : NULL;
}

/* ---- the heap ---- */

void* malloc(size_t bytes) { return heap_allocate(bytes); }
void free(void* block) { heap_free(block); }
void* realloc(void* block, size_t bytes) { return heap_resize(block, bytes); }

void* calloc(size_t count, size_t size) {
  /* Refuses a product that would wrap: with a 32-bit size_t, 0x10000 items of 0x10000 bytes would
     otherwise ask for 0 bytes. */
  if (size != 0 && count > (size_t)-1 / size) return NULL;
  void* p = heap_allocate(count * size);
  /* The heap hands back freed blocks with their old contents, so the clearing has to be done here. */
  if (p != NULL) memset(p, 0, count * size);
  return p;
}

/* ---- the process ---- */

void exit(int code) { kernel_exit(code); }
/* Ends like exit, with code 3; under ONEXIT=QEMU the emulator then finishes with status 7, (3 <<
   1) | 1. */
void abort(void) { kernel_exit(3); }
char* getenv(const char* name) { return (char*)kernel_variable(name); }

int abs(int v) { return v < 0 ? -v : v; }
long labs(long v) { return v < 0 ? -v : v; }

/* ---- formatted output ---- */

struct Sink {
  char* buffer;
  size_t size;   /* room including the terminating 0 */
  size_t length; /* everything produced, stored or not */
};

/* Counts every character but stores only those that leave room for the terminator: "hello" into
   size 4 stores "hel" and ends with length 5. With size 0 the buffer is never touched, so it may
   be null. */
static void put(struct Sink* s, char c) {
  if (s->length + 1 < s->size) s->buffer[s->length] = c;
  s->length++;
}

/* Writes one converted field. The fill is worked out before the sign is split off, so "-42" in
   width 6 with zeros has a fill of 3 and comes out as "-00042". Left-aligned fields are filled
   with spaces whatever the pad. */
static void put_padded(struct Sink* s, const char* text, size_t n, int width, int left,
                       char pad) {
  size_t fill = width > 0 && (size_t)width > n ? (size_t)width - n : 0;
  if (!left && pad == '0' && n > 0 && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
    put(s, *text++); /* the sign goes before zeros */
    n--;
  }
  if (!left) {
    while (fill-- > 0) put(s, pad);
  }
  for (size_t i = 0; i < n; i++) put(s, text[i]);
  if (left) {
    while (fill-- > 0) put(s, ' ');
  }
}

/* Each conversion leaves its characters in digits, or points text at the caller's string, and
   put_padded then sends them to the sink. The result is the full length the output needs, even
   when the buffer cut it short; vfprintf uses that to size its second attempt. */
int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  struct Sink s = {buffer, size, 0};
  for (const char* f = format; *f != '\0'; f++) {
    if (*f != '%') {
      put(&s, *f);
      continue;
    }
    f++;
    int left = 0, plus = 0, space = 0, alternate = 0;
    char pad = ' ';
    /* Flags may come in any order. A 0 is a flag only here, before the width: "%08x" sets the pad
       to '0' and then reads width 8. */
    for (;; f++) {
      if (*f == '-') left = 1;
      else if (*f == '0') pad = '0';
      else if (*f == '+') plus = 1;
      else if (*f == ' ') space = 1;
      else if (*f == '#') alternate = 1;
      else break;
    }
    int width = 0;
    if (*f == '*') {
      width = va_arg(args, int);
      /* A negative width passed through * means left alignment in its absolute value. */
      if (width < 0) left = 1, width = -width;
      f++;
    }
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    /* Negative means no precision was given, which differs from 0; a negative value passed through
       * therefore counts as none. */
    int precision = -1;
    if (*f == '.') {
      f++;
      precision = 0;
      if (*f == '*') {
        precision = va_arg(args, int);
        f++;
      }
      while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
    }
    /* Counted up by l and down by h, so "ll" reaches 2 and "hh" reaches -2. It decides how much
       va_arg takes, so it has to match what the caller passed. */
    int longs = 0; /* 0 int, 1 long, 2 long long, -1 short, -2 char */
    for (;; f++) {
      if (*f == 'l') longs++;
      else if (*f == 'h') longs--;
      else if (*f == 'z' || *f == 't') longs = 1; /* size_t and ptrdiff_t are 32 bits */
      else if (*f == 'j') longs = 2;
      else break;
    }
    char digits[72];
    const char* text = digits;
    size_t n = 0;
    const char c = *f;
    /* The format ended inside a conversion. Leaving now keeps the outer loop's f++ from stepping
       past the terminator. */
    if (c == '\0') break;
    if (c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o' || c == 'p') {
      unsigned long long v;
      int negative = 0;
      if (c == 'd' || c == 'i') {
        long long sv = longs >= 2 ? va_arg(args, long long)
                       : longs == 1 ? va_arg(args, long)
                                    : va_arg(args, int);
        /* Variadic short and char arguments arrive as int, so they are taken as int above and
           narrowed here: 300 under "%hhd" prints 44. */
        if (longs == -1) sv = (short)sv;
        if (longs <= -2) sv = (signed char)sv;
        negative = sv < 0;
        /* Negated as unsigned, because the most negative long long has no positive counterpart in
           the signed type. */
        v = negative ? 0ull - (unsigned long long)sv : (unsigned long long)sv;
      } else if (c == 'p') {
        v = (uintptr_t)va_arg(args, void*);
        alternate = 1;
      } else {
        v = longs >= 2 ? va_arg(args, unsigned long long)
            : longs == 1 ? va_arg(args, unsigned long)
                         : va_arg(args, unsigned int);
        if (longs == -1) v = (unsigned short)v;
        if (longs <= -2) v = (unsigned char)v;
      }
      const unsigned base = c == 'o' ? 8 : (c == 'd' || c == 'i' || c == 'u') ? 10 : 16;
      const char* alphabet = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      char reversed[32];
      int count = 0;
      /* Produces digits from the lowest up, to be copied out in reverse below. The do loop runs at
         least once, so that zero yields "0". */
      do {
        reversed[count++] = alphabet[v % base];
        v /= base;
      } while (v != 0);
      /* An explicit precision of 0 prints the value 0 as no digits at all; pointers keep theirs. */
      if (precision == 0 && count == 1 && reversed[0] == '0' && c != 'p') count = 0;
      if (negative) digits[n++] = '-';
      else if (plus && (c == 'd' || c == 'i')) digits[n++] = '+';
      else if (space && (c == 'd' || c == 'i')) digits[n++] = ' ';
      if (alternate && base == 16) {
        digits[n++] = '0';
        digits[n++] = c == 'X' ? 'X' : 'x';
      }
      /* Precision zeros follow the sign: -42 under "%.5d" has two digits, gains three zeros and
         becomes "-00042". */
      for (int z = count; z < precision && n < 64; z++) digits[n++] = '0';
      while (count > 0) digits[n++] = reversed[--count];
      /* A precision cancels the 0 flag for numbers: 7 under "%08.3d" is five spaces and "007". */
      if (precision >= 0) pad = ' ';
    } else if (c == 'c') {
      digits[0] = (char)va_arg(args, int);
      n = 1;
      pad = ' ';
    } else if (c == 's') {
      /* The string is used where it stands, so its length is not bound by the size of digits. */
      text = va_arg(args, const char*);
      if (text == NULL) text = "(null)";
      while (text[n] != '\0' && (precision < 0 || n < (size_t)precision)) n++;
      pad = ' ';
    } else if (c == '%') {
      digits[0] = '%';
      n = 1;
    } else {
      /* Unsupported (floating point among them): shown as "?", its argument left alone only
         when it is an int-sized one. */
      if (c == 'f' || c == 'g' || c == 'e') (void)va_arg(args, double);
      digits[0] = '?';
      n = 1;
    }
    put_padded(&s, text, n, width, left, pad);
  }
  /* The terminator goes after the text when it fits and into the last byte when it was cut; with
     size 0 there is no byte to write. */
  if (size > 0) buffer[s.length < size ? s.length : size - 1] = '\0';
  return (int)s.length;
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int vsprintf(char* buffer, const char* format, va_list args) {
  /* The size is only a nominal ceiling of half the address space: the caller must supply a buffer
     large enough for the whole result. */
  return vsnprintf(buffer, (size_t)-1 / 2, format, args);
}

int sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsprintf(buffer, format, args);
  va_end(args);
  return n;
}

/* ---- streams ---- */

/* FILE is only a handle here: stdout and stderr point at these markers, every other stream
   is a KernelFile. */
static char console_marker;
/* A marker of its own keeps stdin from passing is_console, so writes to it do not reach the
   screen. */
static char input_marker;
FILE* stdout = (FILE*)&console_marker;
FILE* stderr = (FILE*)&console_marker;
FILE* stdin = (FILE*)&input_marker;

static int is_console(FILE* f) { return f == (FILE*)&console_marker; }
/* Turns a handle into a file for the kfile functions. The markers are single chars, not KernelFile
   objects, and must never be passed on as such, hence NULL. */
static struct KernelFile* kf(FILE* f) {
  return f == (FILE*)&console_marker || f == (FILE*)&input_marker ? NULL : (struct KernelFile*)f;
}

int vfprintf(FILE* f, const char* format, va_list args) {
  char line[1024];
  va_list copy;
  /* The first pass uses up its argument list, and a long line needs the arguments again for the
     second, so the first works on a copy. */
  va_copy(copy, args);
  const int n = vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  if (n < 0) return n;
  /* A result of 1023 still fits with its terminator; from 1024 on the line was cut and is
     formatted again into a heap block of the exact size. */
  if ((size_t)n < sizeof line) {
    if (is_console(f)) {
      kernel_console_write(line, (size_t)n);
      return n;
    }
    return kfile_write(kf(f), line, (size_t)n) == (size_t)n ? n : -1;
  }
  char* big = malloc((size_t)n + 1);
  if (big == NULL) return -1;
  vsnprintf(big, (size_t)n + 1, format, args);
  int result = n;
  if (is_console(f)) {
    kernel_console_write(big, (size_t)n);
  } else if (kfile_write(kf(f), big, (size_t)n) != (size_t)n) {
    /* A short write to a file is reported as -1, but the block must still be freed, so there is no
       early return. */
    result = -1;
  }
  free(big);
  return result;
}

int fprintf(FILE* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfprintf(f, format, args);
  va_end(args);
  return n;
}

int vprintf(const char* format, va_list args) { return vfprintf(stdout, format, args); }

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfprintf(stdout, format, args);
  va_end(args);
  return n;
}

size_t fwrite(const void* from, size_t size, size_t count, FILE* f) {
  if (size == 0 || count == 0) return 0;
  /* size * count below must not wrap; a request too large to express writes nothing. */
  if (count > (size_t)-1 / size) return 0;
  if (is_console(f)) {
    kernel_console_write(from, size * count);
    return count;
  }
  /* Only whole items count: 10 bytes written with size 4 return 2. */
  return kfile_write(kf(f), from, size * count) / size;
}

size_t fread(void* to, size_t size, size_t count, FILE* f) {
  if (size == 0 || count == 0 || count > (size_t)-1 / size) return 0;
  return kfile_read(kf(f), to, size * count) / size;
}

int fputs(const char* text, FILE* f) {
  const size_t n = strlen(text);
  /* An empty string writes 0 items and 0 is what is expected, so it counts as success. */
  return fwrite(text, 1, n, f) == n ? 0 : EOF;
}

int puts(const char* text) {
  if (fputs(text, stdout) == EOF) return EOF;
  return fputc('\n', stdout);
}

int fputc(int c, FILE* f) {
  const char byte = (char)c;
  /* Returned as unsigned char so that the byte 0xFF gives 255 and cannot be mistaken for EOF,
     which is negative. */
  return fwrite(&byte, 1, 1, f) == 1 ? (unsigned char)c : EOF;
}

int putc(int c, FILE* f) { return fputc(c, f); }
int putchar(int c) { return fputc(c, stdout); }

int fgetc(FILE* f) {
  unsigned char byte;
  /* The unsigned byte keeps 0xFF apart from EOF here too. */
  return kfile_read(kf(f), &byte, 1) == 1 ? byte : EOF;
}

int getc(FILE* f) { return fgetc(f); }

char* fgets(char* line, int size, FILE* f) {
  if (size <= 0) return NULL;
  int n = 0;
  /* One place is held back for the terminator. The newline, when met, is stored and ends the line. */
  while (n + 1 < size) {
    const int c = fgetc(f);
    if (c == EOF) break;
    line[n++] = (char)c;
    if (c == '\n') break;
  }
  /* Nothing was read, so line is left as it was; a last line without a newline is still returned. */
  if (n == 0) return NULL;
  line[n] = '\0';
  return line;
}

FILE* fopen(const char* name, const char* mode) { return (FILE*)kfile_open(name, mode); }
/* The console stays open: closing stdout or stderr succeeds and does nothing. */
int fclose(FILE* f) { return is_console(f) ? 0 : kfile_close(kf(f)) == 0 ? 0 : EOF; }
int fseek(FILE* f, long offset, int whence) { return kfile_seek(kf(f), offset, whence); }
long ftell(FILE* f) { return kfile_tell(kf(f)); }
int feof(FILE* f) { return kfile_eof(kf(f)); }
/* No error state is kept per stream; a failed write shows only in the return value of the call
   that made it. */
int ferror(FILE* f) {
  (void)f;
  return 0;
}
/* Writes go straight to their file: there is nothing to flush and no buffer to choose. */
int fflush(FILE* f) {
  (void)f;
  return 0;
}
/* Reports success although the request is ignored, so callers that choose a buffer carry on;
   theirs is never used. */
int setvbuf(FILE* f, char* buffer, int mode, size_t size) {
  (void)f, (void)buffer, (void)mode, (void)size;
  return 0;
}
