# A compile-fail check, run as a test with `cmake -P`:
#   -DCXX=<compiler> -DSOURCE=<file> -DINCLUDES=<dir,dir> -DMACRO=<name>
# SOURCE must compile as it is (so an error below comes from a misuse, not from the set-up), and
# with MACRO defined the compiler must report an error on every line that ends "// misuse".
string(REPLACE "," ";" includes "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only)
foreach(dir ${includes})
  list(APPEND flags -I${dir})
endforeach()

execute_process(COMMAND ${CXX} ${flags} ${SOURCE} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SOURCE} does not compile as it is:\n${err}")
endif()

execute_process(COMMAND ${CXX} ${flags} -fmax-errors=0 -D${MACRO} ${SOURCE}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiles with ${MACRO}, but every misuse must be refused")
endif()
file(STRINGS ${SOURCE} lines)
get_filename_component(name ${SOURCE} NAME)
set(number 0)
set(misuses 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "// misuse$")
    math(EXPR misuses "${misuses} + 1")
    if(NOT err MATCHES "${name}:${number}:[0-9]+: error")
      message(FATAL_ERROR "line ${number} compiles, but must be refused: ${line}\n${err}")
    endif()
  endif()
endforeach()
if(misuses EQUAL 0)
  message(FATAL_ERROR "${SOURCE} marks no misuse")
endif()
message(STATUS "all ${misuses} misuses refused")
