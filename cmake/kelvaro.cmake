# kelvaro_program(name SOURCES a.cpp ... [LIBS lib ...])
# Builds the converter's code as library kelvaro_<name> (linked by the tests
# and fuzzers for in-process runs) and the program <name> from <name>_main.cpp.
set(KELVARO_PROGRAMS "" CACHE INTERNAL "")

# How the programs and the host are linked. A conversion of a small file
# costs little more than starting the process, so they are linked statically
# where the toolchain can: no dynamic loader, no shared C++ runtime to map,
# and, as a fixed-address executable, nothing to relocate either (a
# position-independent one writes its relocations into a dozen pages at
# every start). Stack, heap and mappings stay randomised. Code and data no
# program reaches are left out of it, which halves the host. The sanitizers
# and libFuzzer need the shared runtime: those builds keep the default, and
# KELVARO_STATIC=OFF does too.
add_library(kelvaro_startup INTERFACE)
if(KELVARO_STATIC AND NOT KELVARO_SANITIZE AND NOT KELVARO_FUZZ)
  include(CheckCXXSourceCompiles)
  set(KELVARO_STARTUP_LINK "")
  foreach(flags "-static" "-static-pie" "-static-libstdc++;-static-libgcc")
    string(MAKE_C_IDENTIFIER "KELVARO_LINKS_${flags}" probe)
    set(CMAKE_REQUIRED_LINK_OPTIONS ${flags})
    check_cxx_source_compiles("#include <string>\nint main(int c, char**) { return static_cast<int>(std::string(c, 'x').size()); }" ${probe})
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(${probe})
      set(KELVARO_STARTUP_LINK ${flags})
      break()
    endif()
  endforeach()
  target_link_options(kelvaro_startup INTERFACE ${KELVARO_STARTUP_LINK} -Wl,--gc-sections)
  add_compile_options(-ffunction-sections -fdata-sections)
  message(STATUS "kelvaro: programs linked with ${KELVARO_STARTUP_LINK}")
endif()

# A converter: its library and its program. SHARED_LIBS: it needs libraries
# Debian ships shared only, so it is linked dynamically, without the static
# start.
function(kelvaro_program name)
  cmake_parse_arguments(P "SHARED_LIBS" "" "SOURCES;LIBS" ${ARGN})
  add_library(kelvaro_${name} STATIC ${P_SOURCES})
  target_link_libraries(kelvaro_${name} PUBLIC kelvaro_framework ${P_LIBS})
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}_main.cpp)
  if(P_SHARED_LIBS)
    target_link_libraries(${name} PRIVATE kelvaro_${name})
  else()
    target_link_libraries(${name} PRIVATE kelvaro_${name} kelvaro_startup)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  set(KELVARO_PROGRAMS ${KELVARO_PROGRAMS} ${name} CACHE INTERNAL "")
endfunction()
