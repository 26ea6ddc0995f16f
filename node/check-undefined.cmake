# Fails the build when the add-on has an undefined symbol that the host process does not
# provide. A loadable module may leave symbols undefined, so the linker cannot catch a missing
# definition; without this check it would surface only when the host loads the add-on.
# Usage: cmake -DADDON=<path to morvid-engine.node> -P check-undefined.cmake
execute_process(COMMAND ldd -r ${ADDON} OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "undefined symbol: [^ \t\r\n]+" found "${out}\n${err}")
set(missing "")
foreach(line IN LISTS found)
  string(REPLACE "undefined symbol: " "" symbol "${line}")
  # Node-API comes from the host process.
  if(NOT symbol MATCHES "^(napi_|node_api_)")
    list(APPEND missing ${symbol})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  # Remove it, so that the next build links it again instead of taking it as up to date.
  file(REMOVE ${ADDON})
  message(FATAL_ERROR "${ADDON} has undefined symbols:\n  ${text}")
endif()
