# Runs at install time, when the prefix is known (cmake --install --prefix, or CPack's /usr):
# installs the launcher with the full path of the installed Twinfold, so that it starts
# wherever the prefix lies, also when the prefix's bin folder is not on the desktop session's
# PATH (~/.local/bin often is not).
#
# In: TWINFOLD_DESKTOP_TEMPLATE, TWINFOLD_WORK_FOLDER (a folder of the build), TWINFOLD_BINDIR,
# TWINFOLD_APPLICATIONS_DIR and the install's CMAKE_INSTALL_PREFIX.

function(twinfold_below_prefix folder out)
  if(IS_ABSOLUTE "${folder}")
    set(${out} "${folder}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()

twinfold_below_prefix("${TWINFOLD_BINDIR}/Twinfold" program)
cmake_path(NORMAL_PATH program)
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "A desktop launcher cannot start a program whose path holds a line break: "
                      "choose another install prefix.")
endif()

# The Exec= rules of desktop entries: a literal % is doubled; an argument with a reserved
# character goes inside double quotes, where ", `, $ and \ take a backslash; and the value as
# a whole is a string, in which every backslash is doubled once more.
set(exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" TWINFOLD_EXEC "${exec}")

# A folder of this install's own, so that two installs of one build at the same time (a user's
# and a package's) never hand each other their launcher. file(INSTALL) honours DESTDIR and
# lists the file in the install manifest, as install(FILES) does.
string(RANDOM LENGTH 12 run)
set(work "${TWINFOLD_WORK_FOLDER}/desktop-entry-${run}")
configure_file("${TWINFOLD_DESKTOP_TEMPLATE}" "${work}/twinfold.desktop" @ONLY)
twinfold_below_prefix("${TWINFOLD_APPLICATIONS_DIR}" applications)
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${work}/twinfold.desktop"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${work}")
