# Plays a bot's transcripts (its tests/*.txt) with `orven test` on a fresh
# copy of the bot, as its author would from the folder that holds the bot.
#   cmake -DORVEN=<the orven tool> -DBOT=<the bot folder> -DWORK=<a scratch folder> -P play_transcripts.cmake
get_filename_component(name "${BOT}" NAME)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${BOT}" DESTINATION "${WORK}")
# What a local run left behind: the test compiles and talks afresh.
file(REMOVE "${WORK}/${name}/data/patterns.txt" "${WORK}/${name}/data/templates.txt"
  "${WORK}/${name}/data/sources.map" "${WORK}/${name}/data/conversation.txt")
file(GLOB transcripts RELATIVE "${WORK}" "${WORK}/${name}/tests/*.txt")
list(SORT transcripts)
if(NOT transcripts)
  message(FATAL_ERROR "no transcripts in ${BOT}/tests")
endif()
execute_process(
  COMMAND "${ORVEN}" test --settings "${name}/data/orven.ini" ${transcripts}
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "orven test failed (exit status ${status})")
endif()
