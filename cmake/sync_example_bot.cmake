# Brings the copy DST of the example bot folder SRC up to date, as a build
# does (cmake -DSRC=... -DDST=... -DSTAMP=... -P sync_example_bot.cmake).
#
# The copy is where the example bot runs and where a user talks to it, edits
# it, keeps conversations, logs and player files. So nothing is ever removed
# from it, and a file of it is written only when it is missing or when the
# example's own file changed since the last update (STAMP): an edit made in
# the copy stays until its file changes in the example. Files that the
# example's .gitignore names (compiled files, conversations, logs) are the
# bot's own and never copied. A file copied gets the time of the copy, so the
# engine sees the source newer than its compiled files and compiles again.
cmake_minimum_required(VERSION 3.20)
foreach(required SRC DST STAMP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "sync_example_bot.cmake needs -D${required}=...")
  endif()
endforeach()

set(ignored "")
if(EXISTS "${SRC}/.gitignore")
  file(STRINGS "${SRC}/.gitignore" patterns)
  foreach(pattern ${patterns})
    string(STRIP "${pattern}" pattern)
    if(pattern STREQUAL "" OR pattern MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "([][.+?^$()|\\\\])" "\\\\\\1" regex "${pattern}")
    string(REPLACE "*" "[^/]*" regex "${regex}")
    list(APPEND ignored "^${regex}$")
  endforeach()
endif()

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*")
foreach(file ${files})
  set(skip FALSE)
  foreach(regex ${ignored})
    if(file MATCHES "${regex}")
      set(skip TRUE)
      break()
    endif()
  endforeach()
  if(skip)
    continue()
  endif()
  # IS_NEWER_THAN is also true when the stamp is missing or as old.
  if(NOT EXISTS "${DST}/${file}" OR "${SRC}/${file}" IS_NEWER_THAN "${STAMP}")
    configure_file("${SRC}/${file}" "${DST}/${file}" COPYONLY)
  endif()
endforeach()
file(TOUCH "${STAMP}")
