# The defences that Debian builds every package with (`dpkg-buildflags` with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all), for the viewer on Linux and other
# ELF systems: it parses a file that anyone can put in its working directory.
#
#   -fstack-protector-strong   canaries in functions with arrays or addresses
#                              of locals
#   -fstack-clash-protection   stack growth probed page by page
#   -D_FORTIFY_SOURCE=2        checked variants of memcpy, snprintf, ... where
#                              the buffer's size is known; optimised builds
#                              only (glibc warns without optimisation), and
#                              only where the caller's flags and the compiler
#                              set no level of their own (see below)
#   -Wformat -Werror=format-security   no printf with a format from data
#   PIE                        the executable loaded at a random address
#   -Wl,-z,relro -Wl,-z,now    relocations resolved at start-up and then made
#                              read-only (RELRO and BIND_NOW)
#
# Each is added only when this compiler or linker takes it, as probed here,
# and only when the caller's own flags (CMAKE_CXX_FLAGS or
# CMAKE_EXE_LINKER_FLAGS, and those of the configuration) do not already
# choose it: a distribution's CXXFLAGS and LDFLAGS carry most of them, and a
# compile line should name each once. A caller's opposite choice
# (-fno-stack-protector, -Wno-format, ...) counts as a choice and is kept.
# Left out: -fcf-protection. The objects compiled here would carry the IBT and
# SHSTK marks, but glibc's start-up objects that Debian 12's toolchain links
# into every program (Scrt1.o, crti.o, crtn.o: `-Wl,-z,cet-report=warning`
# names them) lack them, so the linked viewer would not carry the marks and
# the protection would not be there. (Debian 13's does the same.)
#
# Not for Windows: mingw-w64's stack protector and fortified functions need
# libssp linked in, and PE executables have no RELRO or BIND_NOW.
#
# terre_harden(TARGET...) gives the targets these flags; executables also get
# the linker's.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(TERRE_HARDENING_COMPILE_OPTIONS "")
set(TERRE_HARDENING_LINK_OPTIONS "")
set(TERRE_HARDENING_PIE OFF)

# terre_add_unless_chosen(LIST OPTION PATTERN FLAGS): appends OPTION to the
# list LIST unless the caller's flags FLAGS (the name of CMAKE_CXX_FLAGS or
# CMAKE_EXE_LINKER_FLAGS) or those of the configuration (FLAGS_<CONFIG>)
# match PATTERN, a regular expression matched against them with a space at
# either end. With several configurations (CMAKE_CONFIGURATION_TYPES), OPTION
# is added for those whose flags do not match.
function(terre_add_unless_chosen list option pattern flags)
  if(" ${${flags}} " MATCHES "${pattern}")
    return()
  endif()
  if(CMAKE_CONFIGURATION_TYPES)
    set(configs "")
    foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
      string(TOUPPER "${config}" upper)
      if(NOT " ${${flags}_${upper}} " MATCHES "${pattern}")
        list(APPEND configs ${config})
      endif()
    endforeach()
    if(configs)
      string(REPLACE ";" "," configs "${configs}")
      list(APPEND ${list} "$<$<CONFIG:${configs}>:${option}>")
    endif()
  else()
    string(TOUPPER "${CMAKE_BUILD_TYPE}" upper)
    if(upper AND " ${${flags}_${upper}} " MATCHES "${pattern}")
      return()
    endif()
    list(APPEND ${list} ${option})
  endif()
  set(${list} "${${list}}" PARENT_SCOPE)
endfunction()

if(NOT WIN32)
  # Each flag and the pattern of the caller's flags that already decide it.
  set(patterns
    -fstack-protector-strong " -f(no-)?stack-protector(-[a-z]+)? "
    -fstack-clash-protection " -f(no-)?stack-clash-protection "
    -Wformat " -W(no-)?format(=[0-9])? "
    -Werror=format-security " -W(no-)?error=format-security ")
  while(patterns)
    list(POP_FRONT patterns flag pattern)
    string(MAKE_C_IDENTIFIER "TERRE_CXX_HAS${flag}" result)
    # -Werror=format-security is ignored, with a warning, without -Wformat.
    set(CMAKE_REQUIRED_FLAGS "")
    if(flag STREQUAL "-Werror=format-security")
      set(CMAKE_REQUIRED_FLAGS "-Wformat")
    endif()
    check_cxx_compiler_flag(${flag} ${result})
    if(${result})
      terre_add_unless_chosen(TERRE_HARDENING_COMPILE_OPTIONS ${flag} "${pattern}" CMAKE_CXX_FLAGS)
    endif()
  endwhile()
  unset(CMAKE_REQUIRED_FLAGS)

  # _FORTIFY_SOURCE is the caller's to choose: a distribution builds with its
  # own level (3 on Fedora, Ubuntu and Arch), given in CXXFLAGS (Debian's
  # CPPFLAGS reach CMake there too), or has the compiler define it at -O.
  # Level 2 is added for an optimised configuration only when neither
  # CMAKE_CXX_FLAGS nor that configuration's flags name _FORTIFY_SOURCE (to
  # define or undefine it) and the compiler does not define it itself, so a
  # level set elsewhere is never lowered nor redefined with a warning.
  # The compiler alone, without the caller's flags, which are read below.
  function(terre_check_compiler_fortifies)
    set(CMAKE_CXX_FLAGS "")
    set(CMAKE_REQUIRED_FLAGS "-O2")
    check_cxx_source_compiles([[
#include <cstdio>
#ifndef _FORTIFY_SOURCE
#error not fortified
#endif
int main() { return 0; }]] TERRE_CXX_FORTIFIES_BY_ITSELF)
  endfunction()
  terre_check_compiler_fortifies()
  if(NOT TERRE_CXX_FORTIFIES_BY_ITSELF)
    foreach(config Release RelWithDebInfo MinSizeRel)
      string(TOUPPER ${config} upper)
      if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}" MATCHES "_FORTIFY_SOURCE")
        list(APPEND TERRE_HARDENING_COMPILE_OPTIONS "$<$<CONFIG:${config}>:-D_FORTIFY_SOURCE=2>")
      endif()
    endforeach()
  endif()

  # The caller's -Wl,-z,relro or -Wl,-z,relro,-z,now (LDFLAGS) already
  # gives them.
  foreach(flag -z,relro -z,now)
    string(MAKE_C_IDENTIFIER "TERRE_LINKER_HAS${flag}" result)
    check_linker_flag(CXX "LINKER:${flag}" ${result})
    if(${result})
      string(REPLACE "-z," "" keyword ${flag})
      terre_add_unless_chosen(TERRE_HARDENING_LINK_OPTIONS "LINKER:${flag}" "[ ,]-z[ ,]${keyword}[ ,]"
        CMAKE_EXE_LINKER_FLAGS)
    endif()
  endforeach()

  check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES C CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(TERRE_HARDENING_PIE ON)
  else()
    message(STATUS "The viewer is built without PIE: ${pie_output}")
  endif()
endif()

function(terre_harden)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${TERRE_HARDENING_COMPILE_OPTIONS})
    if(TERRE_HARDENING_PIE)
      # -fPIE or -fPIC for the objects, -pie for an executable's link.
      set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE ${TERRE_HARDENING_LINK_OPTIONS})
    endif()
  endforeach()
endfunction()
