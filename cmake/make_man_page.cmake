# Writes OUTPUT, the man page of PROGRAM, with help2man from the program's
# --help; the version is the library's (help2man does not run --version).
# Without help2man, or when the program does not answer, a short written page
# takes its place.
find_program(HELP2MAN help2man)
set(written FALSE)
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

# A program that answers --version also answers CMD --help for each command
# without doing anything else; an older one took "--help" for an argument
# (demo made a folder of that name), so it is asked only about itself.
set(include_options "")
execute_process(COMMAND ${PROGRAM} --version RESULT_VARIABLE version_result
                OUTPUT_VARIABLE version_text ERROR_QUIET TIMEOUT 30)
if(version_result EQUAL 0 AND version_text MATCHES "^tessella ")
  execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help_text ERROR_QUIET TIMEOUT 30)
  # The command names: the first word of each indented line under "Subcommands:".
  string(REGEX MATCH "[Ss]ubcommands:\n(( +[^\n]*\n)+)" _ "${help_text}")
  string(REPLACE ";" "," listing "${CMAKE_MATCH_1}")
  string(REPLACE "\n" ";" listing "${listing}")
  set(commands "")
  foreach(line ${listing})
    if(line MATCHES "^ +([a-z][a-z0-9-]*)( |$)")
      list(APPEND commands ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(sections "")
  foreach(command ${commands})
    execute_process(COMMAND ${PROGRAM} ${command} --help RESULT_VARIABLE command_result
                    OUTPUT_VARIABLE command_help ERROR_QUIET TIMEOUT 30)
    if(command_result EQUAL 0)
      # Troff: backslashes written as \e, no line may start with a control character.
      string(REPLACE "\\" "\\e" command_help "${command_help}")
      string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" command_help "${command_help}")
      string(APPEND sections ".SS ${command}\n.nf\n${command_help}\n.fi\n")
    endif()
  endforeach()
  if(sections)
    file(WRITE ${OUTPUT}.commands "[COMMANDS]\n${sections}")
    set(include_options --include=${OUTPUT}.commands)
  endif()
endif()

if(HELP2MAN)
  execute_process(
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION} ${include_options}
            "--name=raster-layer engine: inspect, query, convert and render map layers"
            --output=${OUTPUT}.new ${PROGRAM}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(result EQUAL 0 AND EXISTS ${OUTPUT}.new)
    file(SIZE ${OUTPUT}.new size)
    if(size GREATER 200)
      file(RENAME ${OUTPUT}.new ${OUTPUT})
      set(written TRUE)
    endif()
  endif()
  file(REMOVE ${OUTPUT}.new ${OUTPUT}.commands)
endif()
if(NOT written)
  message(STATUS "help2man gave no page; writing a short one")
  file(WRITE ${OUTPUT}
".TH TESSELLA 1 \"\" \"tessella ${VERSION}\" \"User Commands\"
.SH NAME
tessella \\- raster-layer engine: inspect, query, convert and render map layers
.SH SYNOPSIS
.B tessella
\\fICOMMAND\\fR [\\fIOPTIONS\\fR]
.SH DESCRIPTION
Run
.B tessella --help
for the commands and
.B tessella COMMAND --help
for the options of one command.
")
endif()
