# Every compile goes through ccache when it is installed (scripts/apt-packages.txt lists it) and
# no launcher was chosen: a rebuild after a small change, and a second build of the same sources
# (an installed package building its add-on), are mostly cache hits. Paths under the source tree
# reach the compiler relative to the build folder, so a copy of the tree elsewhere, built in its
# own build/, hits the same entries. MORVID_CCACHE=OFF compiles directly.
option(MORVID_CCACHE "Compile through ccache when it is installed" ON)
if(MORVID_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  find_program(MORVID_CCACHE_PROGRAM ccache)
  if(MORVID_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${MORVID_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
  endif()
endif()
