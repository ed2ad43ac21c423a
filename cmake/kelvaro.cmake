# kelvaro_program(name SOURCES a.cpp ... [LIBS lib ...])
# Builds the converter's code as library kelvaro_<name> (linked by the tests
# and fuzzers for in-process runs) and the program <name> from <name>_main.cpp.
set(KELVARO_PROGRAMS "" CACHE INTERNAL "")
function(kelvaro_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(kelvaro_${name} STATIC ${P_SOURCES})
  target_link_libraries(kelvaro_${name} PUBLIC kelvaro_framework ${P_LIBS})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}_main.cpp)
  target_link_libraries(${name} PRIVATE kelvaro_${name})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  set(KELVARO_PROGRAMS ${KELVARO_PROGRAMS} ${name} CACHE INTERNAL "")
endfunction()
