# One fuzz target's CTest: cmake -DTARGET=<exe> -DNAME=<name> -DWORK=<dir> -DRUNS=<n>
#   -P run_fuzz.cmake
# Writes the seeds into a fresh corpus in WORK, runs RUNS inputs with a fixed seed (at most
# MAX_TIME seconds), and fails on any crash, leak, UB, timeout (10 s per input) or memory use
# beyond 2 GB. The log, the corpus and any crash input stay in WORK; WORK.txt gets the summary.
if(NOT DEFINED MAX_TIME)
  set(MAX_TIME 120)
endif()
file(REMOVE_RECURSE ${WORK})
file(REMOVE ${WORK}.txt)
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(COMMAND ${TARGET} -write_seeds=${WORK}/corpus RESULT_VARIABLE r OUTPUT_QUIET)
if(NOT r EQUAL 0)
  message(FATAL_ERROR "${NAME}: could not write its seeds (${r})")
endif()
file(GLOB seeds ${WORK}/corpus/*)
list(LENGTH seeds seed_count)

set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=0")
set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1")
execute_process(COMMAND ${TARGET} -runs=${RUNS} -seed=1 -max_total_time=${MAX_TIME}
                        -timeout=10 -rss_limit_mb=2048
                        -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus
                RESULT_VARIABLE r OUTPUT_FILE ${WORK}/log.txt ERROR_FILE ${WORK}/log.txt)
file(READ ${WORK}/log.txt log)
string(REGEX MATCH "Done ([0-9]+) runs in ([0-9]+) second" done "${log}")
set(runs ${CMAKE_MATCH_1})
set(seconds ${CMAKE_MATCH_2})
file(GLOB corpus ${WORK}/corpus/*)
list(LENGTH corpus corpus_count)

if(NOT r EQUAL 0 OR NOT done)
  file(GLOB found ${WORK}/crash-* ${WORK}/leak-* ${WORK}/timeout-* ${WORK}/oom-*
                  ${WORK}/slow-unit-*)
  string(LENGTH "${log}" length)
  if(length GREATER 12000)
    math(EXPR from "${length} - 12000")
    string(SUBSTRING "${log}" ${from} -1 log)
  endif()
  message("${log}")
  file(WRITE ${WORK}.txt "${NAME}: FAILED (exit ${r}) ${found}\n")
  message(FATAL_ERROR "${NAME} failed (exit ${r}). Input: ${found}\n"
                      "Run it again: ${TARGET} <input>")
endif()
set(line "${NAME}: ${runs} runs in ${seconds} s, ${seed_count} seeds, corpus ${corpus_count}")
if(runs LESS RUNS)
  string(APPEND line " (stopped after ${MAX_TIME} s)")
endif()
file(WRITE ${WORK}.txt "${line}\n")
message("${line}")
