#!/bin/sh
# Runs a music tool of the host build in place of its WebAssembly build, so that the page gets
# the very tracks and band data of the native show (the composer's floating point goes through
# the C library's maths, which differs between the two). CMake calls it as the tools'
# cross-compiling emulator: host_tool.sh <host tool> <its .js build> <arguments>.
tool=$1
shift 2
exec "$tool" "$@"
