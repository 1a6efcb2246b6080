# Builds for the tests that run under AddressSanitizer (with its
# LeakSanitizer) and UndefinedBehaviorSanitizer. Any report of undefined
# behaviour ends the program (-fno-sanitize-recover), so that it cannot pass
# unnoticed; frame pointers and debug information give the reports whole
# stacks with file and line.
#
# terre_sanitized_twin(TARGET) makes TARGET_sanitized: the same sources,
# include directories, compile definitions and options as TARGET, compiled
# and linked with these flags, and linked with the sanitized twins of the
# project's own libraries that TARGET links (made as needed, down the whole
# chain) and with the same outside libraries. Call it once every source of
# TARGET and of the libraries it links has been given, in the directory that
# made TARGET when a source is generated there (a generated source is built
# by the rules of its own directory). A source or a library added to a
# target later is thus in its twin without further change here.
#
# The distribution's hardening flags (cmake/hardening.cmake) are left out:
# the sanitizers check more than they do, and the fortified functions would
# keep some accesses from AddressSanitizer's own checks.
#
# TERRE_SANITIZERS_WORK is whether the compiler and linker take the flags.

include(CheckCXXSourceCompiles)

set(TERRE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

if(NOT DEFINED TERRE_SANITIZERS_WORK)
  set(CMAKE_REQUIRED_FLAGS "${TERRE_SANITIZE_FLAGS}")
  string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${CMAKE_REQUIRED_FLAGS}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${TERRE_SANITIZE_FLAGS})
  check_cxx_source_compiles("int main() { return 0; }" TERRE_SANITIZERS_WORK)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

# Every sanitized program carries the sanitizers' settings and keeps the GL
# driver loaded until its leak check (tests/sanitizers/sanitizer_defaults.cpp).
# The driver is the one that Mesa's software renderer loads.
if(TERRE_SANITIZERS_WORK AND NOT TARGET terre_sanitizer_defaults)
  find_file(TERRE_MESA_DRIVER swrast_dri.so
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib64/dri /usr/lib/dri
    NO_DEFAULT_PATH)
  if(TERRE_MESA_DRIVER)
    set(driver "${TERRE_MESA_DRIVER}")
  else()
    set(driver "swrast_dri.so")
  endif()
  add_library(terre_sanitizer_defaults OBJECT ${PROJECT_SOURCE_DIR}/tests/sanitizers/sanitizer_defaults.cpp)
  target_compile_definitions(terre_sanitizer_defaults PRIVATE
    TERRE_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp"
    TERRE_MESA_DRIVER="${driver}")
  target_link_libraries(terre_sanitizer_defaults PUBLIC ${CMAKE_DL_LIBS})
endif()

# The twin's name of a library or executable that TARGET links: the project's
# own targets get their twin, imported ones and plain names stay as they are.
function(terre_sanitized_link_item item out)
  set(wrapped "")
  if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
    set(wrapped LINK_ONLY)
    set(item "${CMAKE_MATCH_1}")
  endif()
  if(TARGET "${item}")
    get_target_property(imported "${item}" IMPORTED)
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item "${aliased}")
    endif()
    if(NOT imported)
      terre_sanitized_twin("${item}")
      set(item "${item}_sanitized")
    endif()
  endif()
  if(wrapped)
    set(item "$<LINK_ONLY:${item}>")
  endif()
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

function(terre_sanitized_twin target)
  set(twin ${target}_sanitized)
  if(TARGET ${twin})
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  # Relative sources are relative to the target's own directory.
  set(twin_sources)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" OR IS_ABSOLUTE "${source}")
      list(APPEND twin_sources "${source}")
    else()
      list(APPEND twin_sources "${source_dir}/${source}")
    endif()
  endforeach()
  if(type STREQUAL "EXECUTABLE")
    add_executable(${twin} ${twin_sources})
  elseif(type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
    string(REGEX REPLACE "_LIBRARY$" "" kind "${type}")
    add_library(${twin} ${kind} ${twin_sources})
  else()
    message(FATAL_ERROR "terre_sanitized_twin: ${target} is a ${type}, which has no sanitized twin")
  endif()
  # A generated source's rule is in both targets; the twin waits for the
  # plain target, so that the two never run it at once.
  add_dependencies(${twin} ${target})

  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES
                   COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS
                   COMPILE_FEATURES INTERFACE_COMPILE_FEATURES)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${twin} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options)
    list(REMOVE_ITEM options ${TERRE_HARDENING_COMPILE_OPTIONS})
    target_compile_options(${twin} PRIVATE ${options})
  endif()
  target_compile_options(${twin} PRIVATE ${TERRE_SANITIZE_FLAGS} -g)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${twin} PRIVATE ${TERRE_SANITIZE_FLAGS})
  endif()

  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${property})
    set(twin_items)
    foreach(item IN LISTS items)
      if(item)
        terre_sanitized_link_item("${item}" twin_item)
        list(APPEND twin_items "${twin_item}")
      endif()
    endforeach()
    if(twin_items)
      set_property(TARGET ${twin} PROPERTY ${property} "${twin_items}")
    endif()
  endforeach()
  if(type STREQUAL "EXECUTABLE")
    target_link_libraries(${twin} PRIVATE terre_sanitizer_defaults)
  endif()
endfunction()

# terre_sanitized_test(AREA_tests [PROPERTY VALUE...]): the GoogleTest program
# AREA_tests again under the sanitizers, run whole as one CTest entry,
# AREA.all_tests_under_address_leak_and_undefined_sanitizers, labelled
# sanitized, with any further test properties given. One entry rather than
# one per case: leaks are reported when the process ends, after every test
# has run.
function(terre_sanitized_test program)
  terre_sanitized_twin(${program})
  string(REGEX REPLACE "_tests$" "" area "${program}")
  set(name ${area}.all_tests_under_address_leak_and_undefined_sanitizers)
  # Through run_sanitized.sh, which runs it once more only where
  # LeakSanitizer's own tracer crashed at the leak check.
  add_test(NAME ${name} COMMAND sh ${PROJECT_SOURCE_DIR}/tests/sanitizers/run_sanitized.sh
    $<TARGET_FILE:${program}_sanitized>)
  set_tests_properties(${name} PROPERTIES LABELS sanitized ${ARGN})
endfunction()
