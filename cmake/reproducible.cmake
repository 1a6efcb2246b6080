# The same sources give the same bytes wherever and whenever they are built:
# two clones at different paths make identical executables, so that anyone can
# rebuild a release and compare it (see scripts/release).
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# The compiler writes source and build paths into objects (__FILE__ in
# library macros, debug information): name them relative to the tree
# instead. The build directory's map comes last, so that it wins for a build
# directory inside the sources.
check_cxx_compiler_flag("-ffile-prefix-map=/a=/b" TERRE_HAS_FILE_PREFIX_MAP)
if(TERRE_HAS_FILE_PREFIX_MAP)
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()

# GNU ld writes the time of the link into a Windows executable's header; a
# zero there instead, where the linker knows the option.
if(WIN32)
  check_linker_flag(CXX "-Wl,--no-insert-timestamp" TERRE_HAS_NO_INSERT_TIMESTAMP)
  if(TERRE_HAS_NO_INSERT_TIMESTAMP)
    add_link_options("-Wl,--no-insert-timestamp")
  endif()
endif()
