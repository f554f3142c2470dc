# Writes the build's date and time into OUT, run at every build of the program, so that the
# date card always shows the build that made the binary (a compiler's __DATE__ would keep the
# date of whenever its object file was last compiled). Honours SOURCE_DATE_EPOCH, as
# string(TIMESTAMP) does, for reproducible builds.
#   cmake -DOUT=<file> -P build_stamp.cmake
string(TIMESTAMP now "%m %d %Y %H:%M:%S")
string(REGEX MATCH "^([0-9][0-9]) ([0-9])([0-9]) ([0-9]+) (.*)$" unused "${now}")
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR month_index "${CMAKE_MATCH_1} - 1")
list(GET month_names ${month_index} month)
# The day padded with a space below 10, as the compilers' __DATE__ writes it.
set(day_tens "${CMAKE_MATCH_2}")
if(day_tens STREQUAL "0")
  set(day_tens " ")
endif()
set(date "${month} ${day_tens}${CMAKE_MATCH_3} ${CMAKE_MATCH_4}")
set(time "${CMAKE_MATCH_5}")
file(WRITE "${OUT}.new" "// Generated at every build by scenes/build_stamp.cmake.
#include \"scenes/cards.h\"

const char build_date[] = \"${date}\";
const char build_time[] = \"${time}\";
")
file(RENAME "${OUT}.new" "${OUT}")
