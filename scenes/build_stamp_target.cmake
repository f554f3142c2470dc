# demo_build_stamp_target(<target> <file> <tree>): a target that brings <file>, the build stamp
# (scenes/build_stamp.cmake), up to date with the source tree <tree> at every build. It runs
# at every build, since a new commit or SOURCE_DATE_EPOCH changes no file the build knows
# of, but it rewrites <file> only when the stamp changed: then, and only then, what uses the
# stamp compiles and links again. The configure time, the stamp of a tree without git, is
# taken once, when the build folder is first configured.
set(DEMO_BUILD_STAMP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/build_stamp.cmake)
function(demo_build_stamp_target target file tree)
  find_package(Git QUIET)
  if(NOT DEFINED DEMO_CONFIGURE_EPOCH)
    string(TIMESTAMP now "%s" UTC)
    set(DEMO_CONFIGURE_EPOCH ${now} CACHE INTERNAL "when this build folder was configured")
  endif()
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} -DOUT=${file} -DTREE=${tree} -DGIT=${GIT_EXECUTABLE}
            -DCONFIGURE_EPOCH=${DEMO_CONFIGURE_EPOCH} -P ${DEMO_BUILD_STAMP_SCRIPT}
    BYPRODUCTS ${file}
    VERBATIM)
endfunction()
