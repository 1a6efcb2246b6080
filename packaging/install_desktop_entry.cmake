# Installs the desktop entry, run by `cmake --install` and CPack. Its Exec and
# Path name the installed launcher and data directory, so it is written here,
# at install time, with the prefix the installation really has: `cmake
# --install --prefix` and CPack choose it after configuring. Like every other
# installed file it goes under DESTDIR and into the install manifest.
#
# Set by the install rule that includes this script: TERRE_DESKTOP_TEMPLATE,
# TERRE_DESKTOP_ID (the application's id, which names the entry, as AppStream
# wants), TERRE_BINDIR and TERRE_DATADIR (as GNUInstallDirs gives them).

foreach(dir TERRE_BINDIR TERRE_DATADIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

# A launcher path with any character beyond these goes in double quotes, with
# ", `, $ and \ escaped inside them; % starts a field code, so it is doubled.
# Then, as in every string of a desktop entry, backslashes are doubled.
set(exec "${TERRE_BINDIR}/terre")
string(REPLACE "%" "%%" exec "${exec}")
if(NOT exec MATCHES "^[-A-Za-z0-9/._+,:=%]+$")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" TERRE_DESKTOP_EXEC "${exec}")
string(REPLACE "\\" "\\\\" TERRE_DESKTOP_PATH "${TERRE_DATADIR}/terre")

# The manifest, as for the other files, names it without DESTDIR.
set(entry "${TERRE_DATADIR}/applications/${TERRE_DESKTOP_ID}.desktop")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
# A directory made here gets the mode that install() gives the directories it
# makes (CPack sets it), not one that depends on the umask.
get_filename_component(entry_dir "$ENV{DESTDIR}${entry}" DIRECTORY)
if(NOT EXISTS "${entry_dir}" AND CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS)
  file(MAKE_DIRECTORY "${entry_dir}")
  file(CHMOD "${entry_dir}" PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
endif()
configure_file("${TERRE_DESKTOP_TEMPLATE}" "$ENV{DESTDIR}${entry}" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
