# Fails, naming each offending include, when an include of a source under
# SOURCE_DIR crosses the layers:
# - only the composition roots (app, cli) include app/...;
# - the helpers shared by the windows (widgets/) build on common/ alone;
# - a folder includes another subsystem's windows (WIDGET_HEADERS, such as
#   "diagnosis/CShowResultDialog.h") only where ALLOWED names the pair as
#   "folder>subsystem".
# Lists are given comma-separated. Run with cmake -P.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" widget_headers "${WIDGET_HEADERS}")
string(REPLACE "," ";" allowed "${ALLOWED}")
set(roots app cli)

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
if(NOT files)
  message(FATAL_ERROR "no sources under '${SOURCE_DIR}'")
endif()
# Only includes of our own folders count; <QWidget> and <vector> do not.
set(folders "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)

set(violations "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(folder IN_LIST roots)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^<\"]*[<\"]([^>\"]*)[>\"].*" "\\1" included "${line}")
    string(REGEX MATCH "^[^/]+" other "${included}")
    if(NOT other IN_LIST folders OR other STREQUAL folder)
      continue()
    endif()
    if(other STREQUAL "app")
      list(APPEND violations "${file} includes ${included}: only app and cli build on the composition root")
    elseif(folder STREQUAL "widgets" AND NOT other STREQUAL "common")
      list(APPEND violations "${file} includes ${included}: the shared widget helpers build on common only")
    elseif(included IN_LIST widget_headers AND NOT "${folder}>${other}" IN_LIST allowed)
      list(APPEND violations "${file} includes ${included}: the windows of ${other} are not for ${folder}")
    endif()
  endforeach()
endforeach()

if(violations)
  # One unwrapped line each, which an error message would break up.
  foreach(violation IN LISTS violations)
    message(NOTICE "${violation}")
  endforeach()
  list(LENGTH violations count)
  message(FATAL_ERROR "${count} includes cross the layers")
endif()
list(LENGTH files count)
message(STATUS "${count} sources follow the layers")
