# Makes the Debian package's copyright file, run with `cmake -P`:
#
#   -DSOURCE_DIR=<the project's sources> -DOUTPUT=copyright
#
# The project states each file's licence once, in .reuse/dep5, which is
# already in the machine-readable format that Debian uses: the copyright
# file is that, followed by one stand-alone License paragraph for each text
# under LICENSES/ (named after the file, in sorted order), each line of the
# text indented by one space and an empty line written as " .".

cmake_policy(VERSION 3.20)

file(READ "${SOURCE_DIR}/.reuse/dep5" text)
string(REGEX REPLACE "\n+$" "\n" text "${text}")
file(GLOB licences RELATIVE "${SOURCE_DIR}/LICENSES" "${SOURCE_DIR}/LICENSES/*.txt")
list(SORT licences)
foreach(licence IN LISTS licences)
  string(REGEX REPLACE "\\.txt$" "" name "${licence}")
  string(APPEND text "\nLicense: ${name}\n")
  # Read whole (a list of lines would split at semicolons); blank lines at the
  # end say nothing.
  file(READ "${SOURCE_DIR}/LICENSES/${licence}" body)
  string(REGEX REPLACE "\n+$" "" body "${body}")
  while(body MATCHES "\n\n")
    string(REPLACE "\n\n" "\n.\n" body "${body}")
  endwhile()
  string(REPLACE "\n" "\n " body "${body}")
  string(APPEND text " ${body}\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
