# Writes a C++ source that holds files' bytes as arrays, so that a program
# carries them without reading them at run time.
#
#   cmake -DOUTPUT=file.cpp -DHEADER=name.h -DNAMES="a;b" -DFILES="a.png;b.png" -P embed_files.cmake
#
# For each NAME and FILE (in the same order) the source defines
# `const unsigned char NAME[]` with the file's bytes and `const unsigned long
# NAME_SIZE` with their count; HEADER, which declares them, is included. The
# output depends on the files' bytes alone, so it is the same in every build.

list(LENGTH NAMES count)
list(LENGTH FILES file_count)
if(NOT count EQUAL file_count)
  message(FATAL_ERROR "embed_files.cmake: ${count} names for ${file_count} files")
endif()

set(text "// Made by cmake/embed_files.cmake from the files named below: do not edit.\n")
string(APPEND text "#include \"${HEADER}\"\n")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # Sixteen bytes a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  get_filename_component(file_name "${file}" NAME)
  string(APPEND text "\n// ${file_name}\nconst unsigned char ${name}[] = {\n    ${bytes}\n};\n")
  string(APPEND text "const unsigned long ${name}_SIZE = ${size};\n")
endforeach()

file(WRITE "${OUTPUT}" "${text}")
