# Installs the launcher entry and the session bus activation file, both running the installed
# binary by its full path. Runs at install time (src/CMakeLists.txt), when CMAKE_INSTALL_PREFIX is
# the prefix really installed to. Expects TESMAR_PACKAGING_DIR, TESMAR_INSTALL_BINDIR,
# TESMAR_INSTALL_DATADIR and TESMAR_STAGING_DIR.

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

# The binary as the first argument of a desktop entry's Exec key: quoted when it holds a reserved
# character (inside the quotes ", `, $ and \ take a backslash), then written as a desktop-entry
# string, whose own escape doubles every backslash, with a literal % written %%.
set(desktop_exec "${binary}")
if(desktop_exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`=%]")
  string(REPLACE "\\" "\\\\" desktop_exec "${desktop_exec}")
  string(REPLACE "\"" "\\\"" desktop_exec "${desktop_exec}")
  string(REPLACE "`" "\\`" desktop_exec "${desktop_exec}")
  string(REPLACE "\$" "\\\$" desktop_exec "${desktop_exec}")
  set(desktop_exec "\"${desktop_exec}\"")
endif()
string(REPLACE "\\" "\\\\" desktop_exec "${desktop_exec}")
string(REPLACE "%" "%%" desktop_exec "${desktop_exec}")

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

file(READ "${TESMAR_PACKAGING_DIR}/tesmar.desktop" entry)
string(REPLACE "\nExec=tesmar " "\nExec=${desktop_exec} " entry "${entry}")
string(REPLACE "\nExec=tesmar\n" "\nExec=${desktop_exec}\n" entry "${entry}")
file(WRITE "${stage}/tesmar.desktop" "${entry}")

set(TESMAR_BUS_EXEC "${bus_exec}")
configure_file("${TESMAR_PACKAGING_DIR}/org.tesmar.Tesmar.service.in" "${stage}/org.tesmar.Tesmar.service" @ONLY)

file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${stage}/tesmar.desktop")
file(INSTALL DESTINATION "${datadir}/dbus-1/services" TYPE FILE FILES "${stage}/org.tesmar.Tesmar.service")
