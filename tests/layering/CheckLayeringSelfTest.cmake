# The layering check on a small tree holding one crossing of each kind beside
# includes that are allowed: it must fail and name exactly the crossings.
# Run with cmake -P, given CHECK (the check script) and WORK_DIR.
cmake_minimum_required(VERSION 3.25)

set(tree "${WORK_DIR}/src")
file(REMOVE_RECURSE "${tree}")

function(source path)
  list(JOIN ARGN "\n" text)
  file(WRITE "${tree}/${path}" "${text}\n")
endfunction()

source(common/Clock.h "#pragma once")
source(app/Session.h "#pragma once" "#include \"diagnosis/CResultView.h\"")
source(cli/Run.cpp "#include \"app/Session.h\"")
source(diagnosis/CResultView.h "#pragma once" "#include \"widgets/Units.h\"" "#include <QDialog>")
source(diagnosis/Analysis.cpp "#include \"app/Session.h\"")
source(results/CReport.cpp "#include \"diagnosis/CResultView.h\"")
source(troubleshoot/CTools.cpp "#include \"diagnosis/CResultView.h\"" "  #  include <app/Session.h>")
source(widgets/Units.h "#pragma once" "#include \"common/Clock.h\"" "#include <QFont>")
source(widgets/Prompt.cpp "#include \"widgets/Units.h\"" "#include \"troubleshoot/CTools.h\"")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree} -DWIDGET_HEADERS=diagnosis/CResultView.h
          -DALLOWED=results>diagnosis -P "${CHECK}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with crossings:\n${output}")
endif()

set(expected
  "diagnosis/Analysis.cpp includes app/Session.h"
  "troubleshoot/CTools.cpp includes diagnosis/CResultView.h"
  "troubleshoot/CTools.cpp includes app/Session.h"
  "widgets/Prompt.cpp includes troubleshoot/CTools.h")
string(REGEX MATCHALL "[^\n]+ includes [^\n]+:" named "${output}")
foreach(crossing IN LISTS named)
  string(REGEX REPLACE ":$" "" crossing "${crossing}")
  list(APPEND crossings "${crossing}")
endforeach()
if(NOT crossings STREQUAL expected)
  message(FATAL_ERROR "the check did not name exactly the crossings:\n${output}")
endif()
