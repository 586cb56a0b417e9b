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
.\\\" Left-aligned and unhyphenated: option names and paths stay whole.
.ad l
.nh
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
string(APPEND page [=[
.SH EXIT STATUS
.TP
.B 0
success
.TP
.B 1
a song could not be loaded or an output not written (a line on standard
error names the file and the reason), or a directory held no song
.TP
.B 2
a usage error: an unknown option, a value out of its range (the message
says what is accepted)
.TP
.B 130, 143
stopped by Ctrl\-C (SIGINT) or SIGTERM, after removing unfinished files
.SH ENVIRONMENT
.TP
.B COLUMNS
the width of the live line and of the progress lines, when the terminal
does not tell it
.TP
.B HOME, ALSA_CONFIG_PATH
where ALSA finds its configuration, and with it the sound device that
\fBplay\fR uses unless \fB\-\-device\fR names another
.SH FILES
.TP
.I /etc/asound.conf, ~/.asoundrc
ALSA's configuration: what the device "default" is
.TP
.I .NAME.plinkbox\-PID\-N
an output being written, beside the file NAME it becomes when complete;
removed when the render fails or is stopped
.SH EXAMPLES
.TP
.B plinkbox play music/ \-\-shuffle
every song below music/, in random order (other files are passed over)
.TP
.B plinkbox play song.lzh \-\-loops 0 \-\-gain \-6
one song for ever, 6 dB softer
.TP
.B unzip \-p collection.zip tune.lzh | plinkbox play \-
a song out of a zip file, through standard input
.TP
.B plinkbox info \-\-json music/ > songs.json
what every song says about itself, as one JSON array
.TP
.B plinkbox render song.lzh \-o song.flac \-\-loops 2 \-\-fade 8
the song twice through, fading out over its last 8 seconds, as FLAC
.TP
.B plinkbox render music/ \-o wav/ \-\-name '{n} {title}' \-\-skip\-existing
a WAV file per song, numbered, rendering only those not there yet
.TP
.B plinkbox render song.lzh \-o \- \-\-seconds 30 | aplay
30 seconds of the song, streamed as a WAV to another program
.TP
.B plinkbox view song.lzh \-o song.png \-\-seconds 20 \-\-width 1200
the first 20 seconds as a piano roll
.TP
.B plinkbox pack song.ym \-o song.lzh
a raw YM file packed into an archive
.SH SEE ALSO
The player API for C, C++ and Python:
.I /usr/include/plinkbox/plinkbox_player.h
and
.IR player.hpp .
]=])
file(WRITE ${OUT} "${page}")
