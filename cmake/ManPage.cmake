# Writes the manual page plinkbox.1 from the command's own help texts, so that the page always
# says what the built command does: run as
#   cmake -DPLINKBOX=path/to/plinkbox -DVERSION=x.y.z -DOUT=plinkbox.1 -P ManPage.cmake
# The commands are the ones `plinkbox --help` lists; each gets a section with its `--help`.

function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  # A line that starts with . or ' would be a request: guard it with the zero-width \&.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${PLINKBOX} --help OUTPUT_VARIABLE overview RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "plinkbox --help failed (${rc})")
endif()
string(REGEX MATCH "commands:\n(.*)\n\n" _ "${overview}")
string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
set(commands)
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([a-z]+) ")
    list(APPEND commands ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES commands)
if(NOT commands)
  message(FATAL_ERROR "no commands found in plinkbox --help")
endif()

roff_escape("${overview}" overview_roff)
set(page ".TH PLINKBOX 1 \"\" \"plinkbox ${VERSION}\" \"User Commands\"
.SH NAME
plinkbox \\- play, render, inspect and draw YM chiptunes
.SH SYNOPSIS
.B plinkbox
.I COMMAND
[\\fIoptions\\fR]
.SH DESCRIPTION
.nf
${overview_roff}.fi
.SH COMMANDS
")
foreach(command IN LISTS commands)
  execute_process(COMMAND ${PLINKBOX} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "plinkbox ${command} --help failed (${rc})")
  endif()
  roff_escape("${help}" help_roff)
  string(APPEND page ".SS ${command}\n.nf\n${help_roff}.fi\n")
endforeach()
string(APPEND page ".SH EXIT STATUS
0 success; 1 a song could not be loaded or an output not written (one line on standard error
names the file and the reason); 2 a usage error; 130 stopped by Ctrl-C; 143 stopped by SIGTERM.
.SH SEE ALSO
The player API for C, C++ and Python: /usr/include/plinkbox/plinkbox_player.h and player.hpp.
")
file(WRITE ${OUT} "${page}")
