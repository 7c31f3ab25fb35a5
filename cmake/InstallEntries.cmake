# Installs the launcher entry and the session bus activation file, both running the installed
# binary by its full path. Runs at install time (src/CMakeLists.txt), when CMAKE_INSTALL_PREFIX is
# the prefix really installed to. Expects TESMAR_PACKAGING_DIR, TESMAR_INSTALL_BINDIR,
# TESMAR_INSTALL_DATADIR, TESMAR_STAGING_DIR and TESMAR_LAUNCHER_ENTRY_TOOL (src/Tools/launcher-entry.cpp,
# which writes the launcher entry's commands the way the autostart entry's are written).

function(tesmar_full_dir relative out)
  if(IS_ABSOLUTE "${relative}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

tesmar_full_dir("${TESMAR_INSTALL_BINDIR}" bindir)
tesmar_full_dir("${TESMAR_INSTALL_DATADIR}" datadir)
set(binary "${bindir}/tesmar")
if(binary MATCHES "[\n\r]")
  message(FATAL_ERROR "Tesmar cannot be installed to a path with a line break: ${binary}")
endif()

# The binary as the first word of a D-Bus service's Exec line, which the bus splits like a shell:
# in single quotes unless it is plain, a quote in it written '"'"'. (No backslash: the file is a
# key file, which would take it as an escape; CMake installs to no path that holds one.)
set(bus_exec "${binary}")
if(NOT bus_exec MATCHES "^[A-Za-z0-9/._+,:@-]+$")
  string(REPLACE "'" "'\"'\"'" bus_exec "${bus_exec}")
  set(bus_exec "'${bus_exec}'")
endif()

# Staged in the build tree under a name of this prefix's own, then installed like any file (so
# DESTDIR and the install manifest apply).
string(MD5 prefix_key "${CMAKE_INSTALL_PREFIX}")
set(stage "${TESMAR_STAGING_DIR}/${prefix_key}")
file(MAKE_DIRECTORY "${stage}")

execute_process(
  COMMAND "${TESMAR_LAUNCHER_ENTRY_TOOL}" "${TESMAR_PACKAGING_DIR}/tesmar.desktop" "${binary}" "${stage}/tesmar.desktop"
  RESULT_VARIABLE written
  ERROR_VARIABLE why)
if(NOT written EQUAL 0)
  message(FATAL_ERROR "The launcher entry could not be written: ${why}")
endif()

set(TESMAR_BUS_EXEC "${bus_exec}")
configure_file("${TESMAR_PACKAGING_DIR}/org.tesmar.Tesmar.service.in" "${stage}/org.tesmar.Tesmar.service" @ONLY)

file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${stage}/tesmar.desktop")
file(INSTALL DESTINATION "${datadir}/dbus-1/services" TYPE FILE FILES "${stage}/org.tesmar.Tesmar.service")
