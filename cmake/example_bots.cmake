# orven_example_bot(NAME SOURCE DESTINATION): every build brings the copy
# DESTINATION of the example bot folder SOURCE up to date, where
# `bin/orven-chat` run from the build folder finds it. The copy is made when
# missing and afterwards only updated from the example's changed files; what
# the bot and its user wrote there (conversations, logs, player files,
# compiled files, edits) is never removed by a build, nor by a clean
# (sync_example_bot.cmake). The target is example_bot_NAME.
set(ORVEN_SYNC_EXAMPLE_BOT ${CMAKE_CURRENT_LIST_DIR}/sync_example_bot.cmake)
function(orven_example_bot name source destination)
  get_filename_component(folder ${destination} DIRECTORY)
  # Run by every build: a check of a hundred files' times, and no output that
  # a clean would remove.
  add_custom_target(example_bot_${name} ALL
    COMMAND ${CMAKE_COMMAND} -DSRC=${source} -DDST=${destination} -DSTAMP=${folder}/${name}.stamp
      -P ${ORVEN_SYNC_EXAMPLE_BOT}
    COMMENT "Updating the example bot ${name} in ${destination}"
    VERBATIM)
endfunction()
