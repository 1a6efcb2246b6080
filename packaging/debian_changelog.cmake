# Makes the Debian changelog from CHANGELOG.md, run with `cmake -P`:
#
#   -DCHANGELOG=CHANGELOG.md -DVERSION=1.3.0 -DDATE=2026-12-16
#   [-DMAINTAINER="Name <address>" -DOUTPUT=changelog]
#
# Fails unless the newest entry of CHANGELOG.md is VERSION, released on DATE.
# With OUTPUT, writes every released entry (a heading "## VERSION — YYYY-MM-DD")
# in the Debian format, for gzip_file.cmake to compress. An entry dated on a
# day gets that day's 00:00 UTC, never the time of the build, so that the
# same CHANGELOG.md always gives the same bytes; a day with several releases
# gives each a minute after the one before it (00:00, 00:01, ...), as every
# entry of a Debian changelog must be newer than the one below it.
#
# Within an entry, "- " starts an item ("  * " in the Debian format), a line
# indented by two spaces continues it, and any other text line is kept as it
# is, indented; headings of entries that were not released ("## 1.0.0 — not
# published") end the released entries' text and are left out.

cmake_policy(VERSION 3.20)

foreach(var CHANGELOG VERSION DATE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "debian_changelog.cmake needs -D${var}=...")
  endif()
endforeach()

# "Tue, 15 Dec 2026 00:MM:00 +0000" for "2026-12-15" and MINUTE (the weekday
# by Sakamoto's method; 0 is Sunday).
function(rfc2822_time day minute out)
  if(NOT day MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "'${day}' is not a YYYY-MM-DD date")
  endif()
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "1${CMAKE_MATCH_2} - 100")
  math(EXPR d "1${CMAKE_MATCH_3} - 100")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} offset)
  set(wy ${y})
  if(m LESS 3)
    math(EXPR wy "${y} - 1")
  endif()
  math(EXPR w "(${wy} + ${wy} / 4 - ${wy} / 100 + ${wy} / 400 + ${offset} + ${d}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${w} weekday)
  list(GET months ${i} month)
  if(minute LESS 10)
    set(minute "0${minute}")
  endif()
  set(${out} "${weekday}, ${CMAKE_MATCH_3} ${month} ${y} 00:${minute}:00 +0000" PARENT_SCOPE)
endfunction()

file(STRINGS "${CHANGELOG}" lines ENCODING UTF-8)

# The days of the released entries, newest first: an entry's minute is the
# number of older entries released on its day.
set(days "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## [0-9][0-9.]* — ([0-9-]+)$")
    list(APPEND days "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(text "")
set(newest "")
set(in_entry FALSE)
set(trailer "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ")
    if(in_entry)
      string(APPEND text "\n${trailer}\n")
      set(in_entry FALSE)
    endif()
    if(line MATCHES "^## ([0-9][0-9.]*) — ([0-9-]+)$")
      set(version "${CMAKE_MATCH_1}")
      set(day "${CMAKE_MATCH_2}")
      if(newest STREQUAL "")
        set(newest "${version} ${day}")
      endif()
      list(REMOVE_AT days 0)
      set(minute 0)
      foreach(older IN LISTS days)
        if(older STREQUAL day)
          math(EXPR minute "${minute} + 1")
        endif()
      endforeach()
      rfc2822_time("${day}" ${minute} when)
      if(NOT text STREQUAL "")
        string(APPEND text "\n")
      endif()
      string(APPEND text "terre (${version}) unstable; urgency=medium\n\n")
      set(trailer " -- ${MAINTAINER}  ${when}")
      set(in_entry TRUE)
    elseif(newest STREQUAL "")
      set(newest "${line}")
    endif()
  elseif(in_entry AND line MATCHES "^- (.*)")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(in_entry AND line MATCHES "^  (.*)")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  elseif(in_entry AND NOT line STREQUAL "")
    string(APPEND text "  ${line}\n")
  endif()
endforeach()
if(in_entry)
  string(APPEND text "\n${trailer}\n")
endif()

if(NOT newest STREQUAL "${VERSION} ${DATE}")
  message(FATAL_ERROR "The newest entry of ${CHANGELOG} is '${newest}', "
    "but CMakeLists.txt releases ${VERSION} on ${DATE}: add a heading "
    "'## ${VERSION} — ${DATE}' above the others, or correct it")
endif()

if(DEFINED OUTPUT)
  if(NOT MAINTAINER)
    message(FATAL_ERROR "debian_changelog.cmake needs -DMAINTAINER=... to write ${OUTPUT}")
  endif()
  file(WRITE "${OUTPUT}" "${text}")
endif()
