cmake_minimum_required(VERSION 3.25)
# Fails when a source under CORE_DIR includes a core header ("folder/Name.h") from a folder that is
# not below its own. Levels, lowest first; folders of one level may not include each other.
set(levels
  "common"
  "input"
  "undo"
  "vectorfiles"
  "navigation,document"
  "vectortool,painttool,layertools")

set(index 0)
set(known "")
foreach(group IN LISTS levels)
  string(REPLACE "," ";" members "${group}")
  foreach(folder IN LISTS members)
    set(level_${folder} ${index})
    list(APPEND known ${folder})
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

file(GLOB children RELATIVE ${CORE_DIR} ${CORE_DIR}/*)
set(faults "")
foreach(child IN LISTS children)
  if(IS_DIRECTORY ${CORE_DIR}/${child})
    if(NOT child IN_LIST known)
      string(APPEND faults "folder ${child} has no level\n")
      continue()
    endif()
  elseif(child MATCHES "\\.(cpp|h)$")
    string(APPEND faults "${child} lies outside the folders\n")
  endif()
endforeach()

foreach(folder IN LISTS known)
  file(GLOB sources ${CORE_DIR}/${folder}/*.cpp ${CORE_DIR}/${folder}/*.h)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^#include \"[A-Za-z0-9_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([A-Za-z0-9_]+)/.*$" "\\1" target "${line}")
      if(NOT target IN_LIST known OR target STREQUAL folder)
        continue()
      endif()
      if(NOT level_${target} LESS level_${folder})
        file(RELATIVE_PATH name ${CORE_DIR} ${source})
        string(APPEND faults "${name}: ${line} (${target} is not below ${folder})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "core folders out of order:\n${faults}")
endif()
