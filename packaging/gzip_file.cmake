# Gzips INPUT into OUTPUT at the highest compression, with neither the file's
# name nor its time in the header (gzip -n), so that the same INPUT always
# gives the same bytes. Run with `cmake -DGZIP=... -DINPUT=... -DOUTPUT=... -P`.
cmake_policy(VERSION 3.20)
execute_process(COMMAND "${GZIP}" -9 -n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip failed on ${INPUT}: ${status}")
endif()
