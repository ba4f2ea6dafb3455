# The include graph of the production code against the allowed one (cmake/Rooms.cmake): every
# quoted include in a file of main/, base/, hw/, report_texts/, report/, disk/, search/, program/,
# document/, machine/, tools/image/ or tools/report/ must name a file of a room that the
# including file's room may use. Run as
#   cmake -DSOURCE_DIR=<top of the sources> -P check_includes.cmake
# and fails with one line per include that is not allowed.
cmake_minimum_required(VERSION 3.20)
if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<top of the sources> -P check_includes.cmake")
endif()

# The room of a file, by its path from the top; "" for a file of no room.
function(room_of path out)
  set(room "")
  if(path MATCHES "^program/linux/[^/]+$")
    set(room program/linux)  # the Linux program's own words, linked by the zandrel executable
  elseif(path MATCHES "^(main|base|hw|report_texts|report|disk|search|program|document)/[^/]+$")
    set(room ${CMAKE_MATCH_1})
  elseif(path STREQUAL "machine/machine.h")
    set(room machine.h)
  elseif(path STREQUAL "machine/x86_ports.h")
    set(room x86_ports.h)  # the in and out instructions, for the two machines with real ports
  elseif(path MATCHES "^machine/([^/]+)/[^/]+$")
    set(room machine/${CMAKE_MATCH_1})
  elseif(path MATCHES "^machine/[^/]+$")
    set(room machine)
  elseif(path MATCHES "^tools/(image|report)/[^/]+$")
    set(room tools/${CMAKE_MATCH_1})
  endif()
  set(${out} ${room} PARENT_SCOPE)
endfunction()

# What each room may include, itself counted, from the one list of the rooms.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Rooms.cmake)
foreach(room IN LISTS zandrel_rooms)
  set(may_${room} ${room} ${zandrel_room_uses_${room}})
endforeach()
foreach(header IN LISTS zandrel_generated_headers)
  set(generated_${header} ${zandrel_generated_users_${header}})
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/base/* ${SOURCE_DIR}/hw/* ${SOURCE_DIR}/report/* ${SOURCE_DIR}/disk/*
     ${SOURCE_DIR}/search/* ${SOURCE_DIR}/program/* ${SOURCE_DIR}/machine/* ${SOURCE_DIR}/main/*
     ${SOURCE_DIR}/document/* ${SOURCE_DIR}/report_texts/*
     ${SOURCE_DIR}/tools/image/* ${SOURCE_DIR}/tools/report/*)
list(FILTER files INCLUDE REGEX "\\.(h|hpp|cpp|cc|c)$")

set(faults "")
set(edges 0)
foreach(file IN LISTS files)
  room_of(${file} room)
  if(room STREQUAL "")
    list(APPEND faults "${file}: a file of no room")
    continue()
  endif()
  if(NOT DEFINED may_${room})
    # A room not listed above (a new one under machine/) may use machine.h, base and hw.
    set(may_${room} ${room} machine.h base hw)
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    math(EXPR edges "${edges} + 1")
    if(DEFINED generated_${included})
      if(NOT room IN_LIST generated_${included})
        list(APPEND faults "${file}: includes ${included}, which ${room} may not use")
      endif()
      continue()
    endif()
    if(included MATCHES "(^|/)\\.\\.?/" OR NOT EXISTS ${SOURCE_DIR}/${included})
      list(APPEND faults
           "${file}: includes ${included}, which is not a file by its path from the top")
      continue()
    endif()
    room_of(${included} target)
    if(target STREQUAL "" OR NOT target IN_LIST may_${room})
      list(APPEND faults "${file}: includes ${included}, which ${room} may not use")
    endif()
  endforeach()
endforeach()

list(LENGTH files file_count)
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "includes that break the layering:\n${text}")
endif()
message(STATUS "${edges} includes in ${file_count} files, all allowed")
