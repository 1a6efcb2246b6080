# Makes and installs the Debian package's copyright and changelog.gz; run by
# the install rule of the component "debian", which only CPack installs (see
# CMakeLists.txt here, which sets the TERRE_ variables). They are written in
# TERRE_DOCUMENTS_DIR first, then installed into the doc directory under the
# install prefix and DESTDIR.
function(terre_run_script script)
  execute_process(COMMAND "${CMAKE_COMMAND}" ${ARGN} -P "${TERRE_SCRIPTS_DIR}/${script}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${script} failed (${status}): the Debian package's documents cannot be made")
  endif()
endfunction()

file(MAKE_DIRECTORY "${TERRE_DOCUMENTS_DIR}")
terre_run_script(debian_copyright.cmake
  "-DSOURCE_DIR=${TERRE_SOURCE_DIR}" "-DOUTPUT=${TERRE_DOCUMENTS_DIR}/copyright")
terre_run_script(debian_changelog.cmake
  "-DCHANGELOG=${TERRE_SOURCE_DIR}/CHANGELOG.md" "-DVERSION=${TERRE_VERSION}" "-DDATE=${TERRE_RELEASE_DATE}"
  "-DMAINTAINER=${TERRE_MAINTAINER}" "-DOUTPUT=${TERRE_DOCUMENTS_DIR}/changelog")
terre_run_script(gzip_file.cmake
  "-DGZIP=${TERRE_GZIP}" "-DINPUT=${TERRE_DOCUMENTS_DIR}/changelog" "-DOUTPUT=${TERRE_DOCUMENTS_DIR}/changelog.gz")
file(INSTALL "${TERRE_DOCUMENTS_DIR}/copyright" "${TERRE_DOCUMENTS_DIR}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_PREFIX}/${TERRE_DOCDIR}")
